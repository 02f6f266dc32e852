#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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

/// Puts `names` into `selection` in order. More than kMaxProfiles names leave it with Count 0
/// and give kTooMany, so an oversized choice can never launch a partial one. `names` may be
/// null when `count` is 0. Raises only std::bad_alloc.
[[nodiscard]] FillResult FillSelection(const std::string* names, std::size_t count,
                                       ProfileSelection& selection);

}  // namespace selection
