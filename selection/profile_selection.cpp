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

}  // namespace selection
