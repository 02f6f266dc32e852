// Cuts the power just before and just after every file operation of a rewrite, under what each
// backend promises, and checks what the player finds when the machine comes back: profile.dat
// whole, old or new, and a program that runs again as it should.

#include <gtest/gtest.h>

#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "memory_file_system.h"
#include "platform/io_error.h"
#include "profile/line_io.h"
#include "profile/rewrite.h"

namespace {

using tests::Backend;
using tests::Lost;
using Files = std::map<std::string, std::string>;
using Problems = std::vector<std::string>;
using Rewrite = std::function<void(platform::FileSystem&)>;

platform::LocalDate FifthOfMarch() { return {5, 3, 2024}; }

selection::ProfileSelection Select(const std::string& name) {
  selection::ProfileSelection chosen;
  chosen.Names[0] = name;
  chosen.Count = 1;
  return chosen;
}

/// The program's own rewrite of `chosen`.
Rewrite TheRewrite(const selection::ProfileSelection& chosen) {
  return [chosen](platform::FileSystem& files) {
    profile::RewriteProfiles(chosen, files, FifthOfMarch);
  };
}

/// What the rewrite of `chosen` makes of `text` when nothing goes wrong.
std::string Rewritten(const std::string& text, const selection::ProfileSelection& chosen) {
  tests::MemoryFileSystem files;
  files.SetFile("profile.dat", text);
  TheRewrite(chosen)(files);
  return files.File("profile.dat").value();
}

/// A profile.dat, the profiles chosen, a NEWprofile.dat that an earlier cut left, if any, and
/// the operation of the rewrite that fails for a full disk, if any.
struct Start {
  std::string profile_dat;
  selection::ProfileSelection chosen;
  std::optional<std::string> left_over;
  int failing_operation = 0;
};

struct Outcome {
  int cuts = 0;
  Problems problems;
};

/// "NEWprofile.dat (0 bytes), profile.dat (157 bytes)", or "nothing".
std::string Listing(const Files& files) {
  std::string listing;
  for (const auto& [name, bytes] : files) {
    listing +=
        (listing.empty() ? "" : ", ") + name + " (" + std::to_string(bytes.size()) + " bytes)";
  }
  return listing.empty() ? "nothing" : listing;
}

/// What goes wrong when the program runs again on `disk` under `backend`'s promises and
/// prepares `chosen`: profile.dat must then hold `expected`, durably, and nothing beside it.
std::optional<std::string> NextRunProblem(const Files& disk, Backend backend,
                                          const selection::ProfileSelection& chosen,
                                          const std::string& expected) {
  tests::MemoryFileSystem files(backend);
  for (const auto& [name, bytes] : disk) {
    files.SetFile(name, bytes);
  }
  try {
    TheRewrite(chosen)(files);
  } catch (const platform::IoError& error) {
    return std::string("the next run raised \"") + error.what() + "\"";
  }
  const Files wanted = {{"profile.dat", expected}};
  for (const Lost lost : tests::kEveryLoss) {
    const Files left = files.FilesAfterPowerCut(lost);
    if (left != wanted) {
      return std::string("a cut after the next run, ") + tests::Describe(lost) + ", leaves " +
             Listing(left) + " instead of " + Listing(wanted);
    }
  }
  return std::nullopt;
}

/// Runs `rewrite` on `start` under `backend`'s promises, cuts the power at every moment it can
/// fall and with every kind of loss, and gathers what the player would meet: a profile.dat
/// that is missing, or neither the whole old text nor the whole new one, the old text after the
/// rewrite has returned or the new one after it has raised, or a next run that fails.
Outcome PowerCutOutcome(const Start& start, Backend backend, const Rewrite& rewrite) {
  const std::string old_text = start.profile_dat;
  const std::string new_text = Rewritten(old_text, start.chosen);
  // What the next run makes of each.
  const std::string newer_text = Rewritten(new_text, start.chosen);
  Outcome outcome;
  std::set<Files> run_again;  // a next run on the same disk goes the same way
  // `settled` is the text profile.dat must hold once the rewrite has returned or raised.
  const auto check = [&](const std::string& cut, const Files& disk, const std::string* settled) {
    ++outcome.cuts;
    const auto found = disk.find("profile.dat");
    if (found == disk.end()) {
      outcome.problems.push_back(cut + ": profile.dat is missing");
      return;
    }
    const std::string& text = found->second;
    if (text != old_text && text != new_text) {
      outcome.problems.push_back(cut + ": profile.dat holds " + std::to_string(text.size()) +
                                 " bytes, neither the old text nor the new");
      return;
    }
    if (settled != nullptr && text != *settled) {
      outcome.problems.push_back(cut + ": profile.dat holds the " +
                                 (text == old_text ? "old" : "new") + " text");
      return;
    }
    if (!run_again.insert(disk).second) {
      return;
    }
    const std::string& expected = text == old_text ? new_text : newer_text;
    if (const auto problem = NextRunProblem(disk, backend, start.chosen, expected)) {
      outcome.problems.push_back(cut + ": " + *problem);
    }
  };

  tests::MemoryFileSystem files(backend);
  files.SetFile("profile.dat", old_text);
  if (start.left_over) {
    files.SetFile("NEWprofile.dat", *start.left_over);
  }
  files.WatchPowerCutMoments([&](const std::string& moment) {
    for (const Lost lost : tests::kEveryLoss) {
      check(moment + ", " + tests::Describe(lost), files.FilesAfterPowerCut(lost), nullptr);
    }
  });
  if (start.failing_operation > 0) {
    files.FailOperation(start.failing_operation, platform::kDiskFull);
  }
  std::string ending = "returned";
  try {
    rewrite(files);
  } catch (const platform::IoError& error) {
    ending = std::string("raised \"") + error.what() + "\"";
  }
  files.WatchPowerCutMoments(nullptr);
  const bool failed = start.failing_operation > 0;
  if (failed != (ending != "returned")) {
    outcome.problems.push_back("the rewrite " + ending);
  }
  for (const Lost lost : tests::kEveryLoss) {
    check("after the rewrite " + ending + ", " + tests::Describe(lost),
          files.FilesAfterPowerCut(lost), failed ? &old_text : &new_text);
  }
  return outcome;
}

constexpr char kSmall[] =
    "name       = Aldric\r\n"
    "cmd1       = ?start\r\n"
    "name       = Bob\r\n"
    "size       = 3\r\n"
    "cmd1       = ?start fast\r\n"
    "name       = Mira\r\n"
    "cmd1       = ?start\r\n";

/// kSmall again and again, so that the rewrite reads and writes it in three blocks or more.
std::string ManyBlocks() {
  static_assert(profile::kReadBlockSize == profile::kWriteBlockSize);
  std::string bytes;
  while (bytes.size() <= 2 * profile::kWriteBlockSize) {
    bytes += kSmall;
  }
  return bytes;
}

struct Row {
  const char* what;
  Start start;
};

std::vector<Row> Rows() {
  const auto chosen = Select("Bob");
  const auto unchosen = Select("Nobody");
  const std::string many_blocks = ManyBlocks();
  return {
      {"an empty file, a chosen profile", {"", chosen, std::nullopt}},
      {"an empty file, no profile of the file chosen", {"", unchosen, std::nullopt}},
      {"a small file, a chosen profile", {kSmall, chosen, std::nullopt}},
      {"a small file, no profile of the file chosen", {kSmall, unchosen, std::nullopt}},
      {"many blocks, a chosen profile", {many_blocks, chosen, std::nullopt}},
      {"many blocks, no profile of the file chosen", {many_blocks, unchosen, std::nullopt}},
      {"a small file and a NEWprofile.dat left by an earlier cut",
       {kSmall, chosen, "name       = Bob\r\ncmd1       = ?lo"}},
  };
}

TEST(RewritePowerCut, ProfileDatIsWholeAndTheNextRunWorksAfterAnyCut) {
  for (const Row& row : Rows()) {
    for (const Backend backend : {Backend::kPosix, Backend::kWin32}) {
      SCOPED_TRACE(std::string(row.what) + ", " + tests::Describe(backend));
      const Outcome outcome = PowerCutOutcome(row.start, backend, TheRewrite(row.start.chosen));
      EXPECT_EQ(outcome.problems, Problems{});
      // Before and after each operation of the rewrite, with every kind of loss.
      tests::MemoryFileSystem plain;
      plain.SetFile("profile.dat", row.start.profile_dat);
      TheRewrite(row.start.chosen)(plain);
      EXPECT_GE(outcome.cuts,
                2 * plain.OperationCount() * static_cast<int>(std::size(tests::kEveryLoss)));
    }
  }
}

TEST(RewritePowerCut, AFailedRewriteLeavesTheOldTextWhateverTheCut) {
  const auto chosen = Select("Bob");
  tests::MemoryFileSystem plain;
  plain.SetFile("profile.dat", kSmall);
  TheRewrite(chosen)(plain);
  for (int n = 1; n <= plain.OperationCount(); ++n) {
    for (const Backend backend : {Backend::kPosix, Backend::kWin32}) {
      SCOPED_TRACE("operation " + std::to_string(n) + ", " + plain.Log()[n - 1] + ", " +
                   tests::Describe(backend));
      const Start start{kSmall, chosen, "left over", n};
      EXPECT_EQ(PowerCutOutcome(start, backend, TheRewrite(chosen)).problems, Problems{});
    }
  }
}

/// Passes every call on to `files` but drops each Sync, as a rewrite that replaced
/// profile.dat before it flushed NEWprofile.dat would.
class SyncDropped : public platform::FileSystem {
 public:
  explicit SyncDropped(platform::FileSystem& files) : files_(files) {}

  std::unique_ptr<platform::InputFile> OpenRead(const std::string& name) override {
    return files_.OpenRead(name);
  }
  std::unique_ptr<platform::OutputFile> OpenWrite(const std::string& name) override {
    return std::make_unique<Output>(files_.OpenWrite(name));
  }
  bool Exists(const std::string& name) override { return files_.Exists(name); }
  void Remove(const std::string& name) override { files_.Remove(name); }
  void Replace(const std::string& from, const std::string& to) override {
    files_.Replace(from, to);
  }
  std::unique_ptr<platform::FileLock> Lock(const std::string& name) override {
    return files_.Lock(name);
  }

 private:
  class Output : public platform::OutputFile {
   public:
    explicit Output(std::unique_ptr<platform::OutputFile> file) : file_(std::move(file)) {}
    void Write(const char* data, std::size_t size) override { file_->Write(data, size); }
    void Sync() override {}
    void Close() override { file_->Close(); }

   private:
    std::unique_ptr<platform::OutputFile> file_;
  };

  platform::FileSystem& files_;
};

TEST(PowerCutCheck, CatchesARewriteThatReplacesBeforeItFlushes) {
  const Start start{kSmall, Select("Bob"), std::nullopt};
  const auto unflushed = [&start](platform::FileSystem& files) {
    SyncDropped dropped(files);
    TheRewrite(start.chosen)(dropped);
  };
  const std::string kEmpty = ": profile.dat holds 0 bytes, neither the old text nor the new";
  const std::string kReplace = "operation 8, Replace NEWprofile.dat profile.dat, ";
  const std::string kEverything = "losing everything not made durable";
  const std::string kBytes = "losing the bytes not made durable";
  const Problems after_replace = {
      "after " + kReplace + kEverything + kEmpty,
      "after " + kReplace + kBytes + kEmpty,
      "after the rewrite returned, " + kEverything + kEmpty,
      "after the rewrite returned, " + kBytes + kEmpty,
  };
  // On POSIX a cut that keeps the folder's entries finds the rename before its folder sync.
  Problems on_posix = after_replace;
  on_posix.insert(on_posix.begin(),
                  "between the rename and the folder sync of " + kReplace + kBytes + kEmpty);
  EXPECT_EQ(PowerCutOutcome(start, Backend::kPosix, unflushed).problems, on_posix);
  EXPECT_EQ(PowerCutOutcome(start, Backend::kWin32, unflushed).problems, after_replace);
}

TEST(PowerCutCheck, CatchesAReplaceWithoutTheFolderSync) {
  const Start start{kSmall, Select("Bob"), std::nullopt};
  const std::string kNextRun =
      ": a cut after the next run, losing everything not made durable, leaves ";
  const std::string kInstead = "profile.dat (142 bytes) instead of profile.dat (144 bytes)";
  EXPECT_EQ(
      PowerCutOutcome(start, Backend::kPosixWithoutFolderSync, TheRewrite(start.chosen)).problems,
      (Problems{
          // The next run takes the same Replace, and a cut after it loses that rewrite too.
          "before operation 1, OpenRead profile.dat, losing everything not made durable" +
              kNextRun + kInstead,
          "after operation 2, OpenWrite NEWprofile.dat, losing the bytes not made durable" +
              kNextRun + "NEWprofile.dat (144 bytes), " + kInstead,
          "after operation 5, Write NEWprofile.dat, losing nothing" + kNextRun +
              "NEWprofile.dat (144 bytes), " + kInstead,
          "after the rewrite returned, losing everything not made durable: profile.dat holds the "
          "old text",
          "after the rewrite returned, losing the entries not made durable: profile.dat holds the "
          "old text",
      }));
}

}  // namespace
