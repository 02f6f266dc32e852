#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace selection {

inline constexpr int kMaxProfiles = 100;

/// The profiles chosen for one launch: entries 0 to Count-1 of Names are in use, and nothing
/// past Count is ever read.
struct ProfileSelection {
  std::array<std::string, kMaxProfiles> Names;
  std::int32_t Count = 0;
};

enum class FillResult {
  kFilled,
  kTooMany,  // more than kMaxProfiles names: the selection was left empty (Count 0)
};

/// The message players see when they name or tick more profiles than a launch can take.
inline constexpr char kTooManyProfilesMessage[] = "Too many profiles: at most 100 can be chosen.";
static_assert(kMaxProfiles == 100, "the message above names the limit");

/// Puts `names` into `selection` in order. More than kMaxProfiles names leave it with Count 0
/// and give kTooMany, so an oversized choice can never launch a partial one. `names` may be
/// null when `count` is 0. Raises only std::bad_alloc.
[[nodiscard]] FillResult FillSelection(const std::string* names, std::size_t count,
                                       ProfileSelection& selection);

/// The names in use: the first Count of Names, with a Count below 0 taken as 0 and one above
/// kMaxProfiles as kMaxProfiles. Views into `selection`, which must outlive them. Raises nothing.
std::span<const std::string> ChosenNames(const ProfileSelection& selection);

}  // namespace selection
