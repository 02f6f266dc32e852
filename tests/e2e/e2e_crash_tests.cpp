// Kills Pelmoran.exe at random moments while it rewrites a large profile.dat, as a crash or a
// player ending the task would. After every kill profile.dat must hold the whole old or the
// whole new text, and a normal run must still succeed afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "harness.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kProfileSize = 20'000'000;
constexpr int kKills = 50;
// On a loaded machine the kills stop at the time budget, once at least this many have been made,
// half of them during the rewrite; two busy cores beside the run leave time for 15 to 25.
constexpr int kLeastKills = 10;
// A kill that leaves NEWprofile.dat is followed by a normal run this many times; after that
// the test removes the leftover itself, which the next run would otherwise empty anyway.
constexpr int kNormalRunsAfterKills = 15;
// Well below the ctest time-out, so a slow machine fails with a message instead. Not stretched
// with the patience: emulated, fewer kills fit, but never fewer than kLeastKills.
constexpr auto kTimeBudget = std::chrono::seconds(200);
const milliseconds kRunTimeout = milliseconds(60000) * Patience();
constexpr std::string_view kChosen = ",Crash";

// A profile.dat of about kProfileSize bytes in which every other profile is named Crash and
// has two command lines; with a `log_line` it is the text after choosing Crash.
std::string CrashProfile(std::string_view log_line = {}) {
  std::string text = "[Vastmoore profiles]\r\n";
  text.reserve(kProfileSize + 256);
  // The old text's size alone decides the number of profiles, so both texts have the same.
  std::size_t old_size = text.size();
  for (int i = 0; old_size < kProfileSize; ++i) {
    const std::string number = std::to_string(i);
    const bool replaced = i % 2 == 0 && !log_line.empty();
    const std::string name = "name       = " + (i % 2 == 0 ? "Crash" : "Player " + number);
    const std::string commands[] = {"cmd1       = /say section " + number,
                                    "cmd1       = /say section " + number + " again"};
    const std::string chat = "chat       = what was said in section " + number + " by the fire";
    text.append(name).append("\r\n");
    text.append(replaced ? log_line : commands[0]).append("\r\n");
    text.append(chat).append("\r\n");
    text.append(replaced ? log_line : commands[1]).append("\r\n");
    old_size += name.size() + commands[0].size() + chat.size() + commands[1].size() + 8;
  }
  return text;
}

// A game folder with the program, the client and the old profile.dat.
class CrashGame {
 public:
  CrashGame()
      : old_text_(CrashProfile()), new_text_(CrashProfile(TodayLogLine())), game_(old_text_) {}

  const std::string& old_text() const { return old_text_; }
  const GameFolder& folder() const { return game_.folder(); }
  std::optional<std::string> Profile() const { return game_.Profile(); }
  bool TempFileLeft() const { return game_.TempFileLeft(); }
  void RemoveTempFile() const { game_.folder().Remove("NEWprofile.dat"); }
  void RestoreOld() const { game_.folder().Write("profile.dat", old_text_); }

  ProgramRun Start() const { return game_.Start(kChosen); }

  // Where `text` parts from the old and the new text, for a failure message.
  std::string Describe(const std::optional<std::string>& text) const {
    if (!text) return "profile.dat cannot be read";
    const auto differs_at = [&](const std::string& other) {
      const auto [at, ignored] =
          std::mismatch(text->begin(), text->end(), other.begin(), other.end());
      return std::to_string(at - text->begin());
    };
    return std::to_string(text->size()) + " bytes, which part from the old text at byte " +
           differs_at(old_text_) + " and from the new text at byte " + differs_at(new_text_) +
           " (" + std::to_string(old_text_.size()) + " old bytes, " +
           std::to_string(new_text_.size()) + " new bytes)";
  }

  // True when `text` is the whole new text, dated the day the test began or today.
  bool IsNew(const std::string& text) const {
    return text == new_text_ || text == CrashProfile(TodayLogLine());
  }

  // Polls until NEWprofile.dat exists or `run` has ended; true in the first case.
  bool WaitForTempFile(const ProgramRun& run) const {
    for (;;) {
      if (TempFileLeft()) return true;
      if (!run.Running()) return false;
      Sleep(1);
    }
  }

  // Runs the program to its end without interference: it must finish the rewrite, leave no
  // NEWprofile.dat and end with exit code 0. Returns how long the run took, and from its
  // start until NEWprofile.dat appeared.
  std::pair<Clock::duration, Clock::duration> RunToEnd() const {
    const Clock::time_point start = Clock::now();
    const ProgramRun run = Start();
    WaitForTempFile(run);
    const Clock::duration until_temp_file = Clock::now() - start;
    const std::optional<DWORD> exit_code = run.WaitForExit(kRunTimeout);
    const Clock::duration took = Clock::now() - start;
    EXPECT_EQ(exit_code, 0u) << "a normal run did not end well";
    const std::optional<std::string> profile = Profile();
    EXPECT_TRUE(profile && IsNew(*profile))
        << "a normal run did not rewrite: " << Describe(profile);
    EXPECT_FALSE(TempFileLeft()) << "a normal run left NEWprofile.dat";
    return {took, until_temp_file};
  }

 private:
  std::string old_text_;
  std::string new_text_;
  Game game_;
};

// Ends the clients of the game's folder still running two seconds on (longer where the run is
// emulated, so that a slow but healthy client is left to end): under Wine a client whose start a
// kill cut short can hang, and it would hold the folder. Returns how many it ended.
std::size_t EndHungClients(const GameFolder& folder) {
  if (WaitUntil([&] { return RunningClients(folder) == 0; }, milliseconds(2000) * Patience())) {
    return 0;
  }
  return EndRunningClients(folder);
}

// What the kills found.
struct Tally {
  int kills = 0;
  int old_text = 0;
  int old_text_with_temp_file = 0;
  int new_text = 0;
  int ended_before_kill = 0;
  int normal_runs = 0;
  std::size_t hung_clients = 0;
};

TEST(CrashDuringRewrite, ProfileIsWholeOldOrWholeNewAfterEveryKill) {
  const Clock::time_point test_start = Clock::now();
  const CrashGame game;

  // Undisturbed runs show how long a whole run takes and when its rewrite begins. Every other
  // kill falls anywhere in a run, every other one while NEWprofile.dat is being written or
  // put in place. The first run of a program is slower, so the quicker of two counts.
  auto [whole_run, until_rewrite] = game.RunToEnd();
  game.RestoreOld();
  const auto [second_run, second_until_rewrite] = game.RunToEnd();
  game.RestoreOld();
  ASSERT_FALSE(testing::Test::HasFailure());
  if (second_run < whole_run) {
    whole_run = second_run;
    until_rewrite = second_until_rewrite;
  }
  using std::chrono::microseconds;
  const auto micros = [](Clock::duration span) {
    return std::chrono::duration_cast<microseconds>(span).count();
  };

  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<long long> anywhere(0, micros(whole_run));
  std::uniform_int_distribution<long long> in_rewrite(0, micros(whole_run - until_rewrite));

  Tally tally;
  while (tally.kills < kKills && !testing::Test::HasFailure()) {
    if (Clock::now() - test_start >= kTimeBudget) {
      ASSERT_GE(tally.kills, kLeastKills)
          << "only " << tally.kills << " kills within the time budget";
      break;
    }
    const bool during_rewrite = tally.kills % 2 == 1;
    const microseconds delay(during_rewrite ? in_rewrite(random) : anywhere(random));
    bool killed = false;
    {
      const ProgramRun run = game.Start();
      if (during_rewrite) game.WaitForTempFile(run);
      std::this_thread::sleep_until(Clock::now() + delay);
      if (run.Running()) {
        run.Kill();
        killed = true;
      }
    }
    tally.hung_clients += EndHungClients(game.folder());

    const std::optional<std::string> profile = game.Profile();
    if (!killed) {
      ++tally.ended_before_kill;
      ASSERT_TRUE(profile && game.IsNew(*profile))
          << "a run that ended by itself did not rewrite: " << game.Describe(profile);
      game.RestoreOld();
      continue;
    }
    ++tally.kills;
    if (profile == game.old_text()) {
      ++tally.old_text;
      if (game.TempFileLeft()) {
        ++tally.old_text_with_temp_file;
        if (tally.normal_runs < kNormalRunsAfterKills) {
          // Cut off mid-rewrite: the next run must cope with what is left of NEWprofile.dat.
          game.RunToEnd();
          ++tally.normal_runs;
          game.RestoreOld();
        } else {
          // So that the next kill can tell when its rewrite begins.
          game.RemoveTempFile();
        }
      }
    } else if (profile && game.IsNew(*profile)) {
      ++tally.new_text;
      game.RestoreOld();
    } else {
      FAIL() << "after a kill " << delay.count() << " us after the "
             << (during_rewrite ? "rewrite began" : "start")
             << " profile.dat is neither the old nor the new text: " << game.Describe(profile);
    }
  }

  // Whatever the last kill left, a run afterwards succeeds.
  game.RunToEnd();
  ++tally.normal_runs;
  tally.hung_clients += EndHungClients(game.folder());

  std::printf(
      "seed %u: a whole run takes %lld ms, the rewrite and the client's start its last %lld ms; "
      "%d kills found the old text %d times (%d of them beside a NEWprofile.dat) and the new "
      "text %d times; %d runs ended before their kill; %d normal runs after kills; %zu hung "
      "clients ended; %lld s in all\n",
      seed, static_cast<long long>(micros(whole_run) / 1000),
      static_cast<long long>(micros(whole_run - until_rewrite) / 1000), tally.kills, tally.old_text,
      tally.old_text_with_temp_file, tally.new_text, tally.ended_before_kill, tally.normal_runs,
      tally.hung_clients,
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - test_start).count()));
}

}  // namespace
}  // namespace e2e
