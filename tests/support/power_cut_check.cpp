#include "power_cut_check.h"

#include <utility>

namespace tests {

std::string Listing(const Files& files) {
  std::string listing;
  for (const auto& [name, bytes] : files) {
    listing +=
        (listing.empty() ? "" : ", ") + name + " (" + std::to_string(bytes.size()) + " bytes)";
  }
  return listing.empty() ? "nothing" : listing;
}

std::optional<std::string> CutAfterNextRunProblem(const std::function<Files(Lost)>& after_cut,
                                                  const Files& wanted) {
  for (const Lost lost : kEveryLoss) {
    const Files left = after_cut(lost);
    if (left != wanted) {
      return std::string("a cut after the next run, ") + Describe(lost) + ", leaves " +
             Listing(left) + " instead of " + Listing(wanted);
    }
  }
  return std::nullopt;
}

PowerCutCheck::PowerCutCheck(std::string old_text, std::string new_text, std::string newer_text,
                             NextRun next_run)
    : old_text_(std::move(old_text)),
      new_text_(std::move(new_text)),
      newer_text_(std::move(newer_text)),
      next_run_(std::move(next_run)) {}

void PowerCutCheck::Check(const std::string& cut, const Files& disk, const std::string* settled) {
  ++cuts_;
  const auto found = disk.find("profile.dat");
  if (found == disk.end()) {
    problems_.push_back(cut + ": profile.dat is missing");
    return;
  }
  const std::string& text = found->second;
  if (text != old_text_ && text != new_text_) {
    problems_.push_back(cut + ": profile.dat holds " + std::to_string(text.size()) +
                        " bytes, neither the old text nor the new");
    return;
  }
  if (settled != nullptr && text != *settled) {
    problems_.push_back(cut + ": profile.dat holds the " + (text == old_text_ ? "old" : "new") +
                        " text");
    return;
  }
  if (!run_again_.insert(disk).second) return;
  const std::string& expected = text == old_text_ ? new_text_ : newer_text_;
  if (const auto problem = next_run_(disk, expected)) problems_.push_back(cut + ": " + *problem);
}

}  // namespace tests
