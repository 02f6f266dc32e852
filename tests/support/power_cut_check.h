#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "memory_file_system.h"

namespace tests {

/// Files of one folder, name to bytes.
using Files = std::map<std::string, std::string>;

/// "NEWprofile.dat (0 bytes), profile.dat (157 bytes)", or "nothing".
std::string Listing(const Files& files);

/// What is wrong when a cut after a run, with any kind of loss, leaves other files than
/// `wanted`: "a cut after the next run, losing ..., leaves ... instead of ...", or nothing.
/// `after_cut` gives the files a cut with each loss leaves.
std::optional<std::string> CutAfterNextRunProblem(const std::function<Files(Lost)>& after_cut,
                                                  const Files& wanted);

/// Gathers what the player meets after power cuts during a rewrite of profile.dat from
/// `old_text` to `new_text`: a profile.dat that is missing, or neither the whole old text nor
/// the whole new one, the wrong one once the rewrite has returned or raised, or a next run that
/// fails.
class PowerCutCheck {
 public:
  /// What goes wrong when the program runs again on `disk` and must leave profile.dat holding
  /// `expected`, durably, and nothing beside it; nothing when it goes well.
  using NextRun =
      std::function<std::optional<std::string>(const Files& disk, const std::string& expected)>;

  /// `newer_text` is what the rewrite makes of `new_text`.
  PowerCutCheck(std::string old_text, std::string new_text, std::string newer_text,
                NextRun next_run);

  /// Checks the files `disk` that the cut named `cut` leaves. `settled` is the text profile.dat
  /// must hold once the rewrite has returned or raised, or null before. A next run is tried
  /// once for each disk.
  void Check(const std::string& cut, const Files& disk, const std::string* settled);

  int Cuts() const { return cuts_; }
  const std::vector<std::string>& Problems() const { return problems_; }
  /// Notes a problem found elsewhere.
  void Add(std::string problem) { problems_.push_back(std::move(problem)); }

 private:
  std::string old_text_;
  std::string new_text_;
  std::string newer_text_;
  NextRun next_run_;
  int cuts_ = 0;
  std::vector<std::string> problems_;
  std::set<Files> run_again_;  // a next run on the same disk goes the same way
};

}  // namespace tests
