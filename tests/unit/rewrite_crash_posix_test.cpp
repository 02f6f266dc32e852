// Kills a rewrite of a large profile.dat on the real file system at random moments: whatever
// the moment, the player must find either the whole old or the whole new profile.dat.

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>
#include <system_error>
#include <thread>

#include "memory_file_system.h"
#include "platform/file_system.h"
#include "profile/rewrite.h"
#include "real_folder.h"
#include "same_bytes.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kRuns = 30;
constexpr int kMinimumRuns = 10;
// Runs beyond kMinimumRuns start only while the test is within this time.
constexpr auto kTimeBudget = std::chrono::seconds(40);

std::vector<std::string> Chosen() { return {"Bob", "Mira"}; }

platform::LocalDate FifthOfMarch() { return {5, 3, 2024}; }

/// About 30 MB of sections, a quarter of them selected.
std::string LargeProfileFile() {
  const char* const names[] = {"Bob", "Aldric", "mira", "Old Tom"};
  std::string bytes;
  for (int i = 0; bytes.size() < 30'000'000; ++i) {
    bytes += "name       = ";
    bytes += names[i % 4];
    bytes += "\r\nsize       = " + std::to_string(i) + "\r\ncmd1       = ?start game " +
             std::to_string(i) + "\r\n";
  }
  return bytes;
}

/// Starts a child process that rewrites profile.dat in `folder` and ends with 0 on success.
pid_t StartRewrite(const std::filesystem::path& folder) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int status = 1;
    try {
      if (::chdir(folder.c_str()) == 0) {
        profile::RewriteProfiles(Chosen(), platform::RealFileSystem(), FifthOfMarch);
        status = 0;
      }
    } catch (...) {
      status = 2;
    }
    ::_exit(status);  // the child must not run the test framework's exit handlers
  }
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

TEST(RewriteCrash, ProfileDatIsWholeOldOrWholeNewAfterAKill) {
  const tests::RealFolder folder;
  const auto profile_dat = folder.path() / "profile.dat";
  const std::string old_text = LargeProfileFile();
  const std::string new_text = [&old_text] {
    tests::MemoryFileSystem memory;
    memory.SetFile("profile.dat", old_text);
    profile::RewriteProfiles(Chosen(), memory, FifthOfMarch);
    return memory.File("profile.dat").value();
  }();
  ASSERT_NE(new_text.size(), old_text.size());

  // One undisturbed run tells how long a rewrite takes here.
  tests::WriteFile(profile_dat.string(), old_text);
  const auto test_start = Clock::now();
  const pid_t first = StartRewrite(folder.path());
  ASSERT_GT(first, 0);
  const int first_status = WaitFor(first);
  const auto full_run = Clock::now() - test_start;
  ASSERT_TRUE(WIFEXITED(first_status) && WEXITSTATUS(first_status) == 0) << first_status;
  ASSERT_TRUE(tests::SameBytes(tests::FileBytes(profile_dat.string()), new_text));

  const unsigned start = std::random_device()();
  SCOPED_TRACE("random start " + std::to_string(start));
  std::mt19937 random(start);
  // Kill moments spread over the whole run and past its end, since runs take longer under load.
  std::uniform_int_distribution<long> delay_us(
      0, std::chrono::duration_cast<std::chrono::microseconds>(full_run).count() * 3 / 2);
  int found_old = 0;
  int found_new = 0;
  for (int run = 0; run < kRuns; ++run) {
    if (run >= kMinimumRuns && Clock::now() - test_start > kTimeBudget) {
      break;
    }
    tests::WriteFile(profile_dat.string(), old_text);
    const auto delay = std::chrono::microseconds(delay_us(random));
    const pid_t child = StartRewrite(folder.path());
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(delay);
    ::kill(child, SIGKILL);
    const int status = WaitFor(child);
    // A child that finished before the kill must have succeeded.
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    if (!std::filesystem::exists(profile_dat)) {
      ADD_FAILURE() << "run " << run << ", killed after " << delay.count()
                    << " us: profile.dat is missing";
      continue;
    }
    const std::string found = tests::FileBytes(profile_dat.string());
    if (found == old_text) {
      ++found_old;
    } else if (found == new_text) {
      ++found_new;
    } else {
      ADD_FAILURE() << "run " << run << ", killed after " << delay.count()
                    << " us: profile.dat holds " << found.size() << " bytes, neither the old "
                    << old_text.size() << " nor the new " << new_text.size();
    }
  }
  RecordProperty("full_run_ms",
                 static_cast<int>(std::chrono::duration_cast<milliseconds>(full_run).count()));
  RecordProperty("found_old", found_old);
  RecordProperty("found_new", found_new);
  std::printf("rewrite takes %lld ms; after the kills profile.dat was old %d and new %d times\n",
              static_cast<long long>(std::chrono::duration_cast<milliseconds>(full_run).count()),
              found_old, found_new);
}

}  // namespace
