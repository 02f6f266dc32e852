#include "selection/profile_selection.h"

#include <algorithm>

namespace selection {

FillResult FillSelection(const std::string* names, std::size_t count, ProfileSelection& selection) {
  if (count > static_cast<std::size_t>(kMaxProfiles)) {
    selection.Count = 0;
    return FillResult::kTooMany;
  }
  std::copy_n(names, count, selection.Names.begin());
  selection.Count = static_cast<std::int32_t>(count);
  return FillResult::kFilled;
}

std::span<const std::string> ChosenNames(const ProfileSelection& selection) {
  const int count = std::clamp<int>(selection.Count, 0, kMaxProfiles);
  return std::span(selection.Names).first(static_cast<std::size_t>(count));
}

}  // namespace selection
