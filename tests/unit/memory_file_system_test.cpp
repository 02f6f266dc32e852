// What the memory file system leaves after a power cut: only what each backend is documented to
// make durable, whatever else a cut takes with it.

#include "memory_file_system.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/io_error.h"

namespace {

using tests::Backend;
using tests::Lost;
using tests::MemoryFileSystem;
using Files = std::map<std::string, std::string>;

/// Writes "new" to the file `name`, syncing it when asked to.
void WriteNew(MemoryFileSystem& files, const std::string& name, bool sync) {
  auto output = files.OpenWrite(name);
  output->Write("new", 3);
  if (sync) {
    output->Sync();
  }
  output->Close();
}

/// Puts a NEWprofile.dat holding "new", synced or not, in place of profile.dat.
void ReplaceWithNew(MemoryFileSystem& files, bool sync) {
  WriteNew(files, "NEWprofile.dat", sync);
  files.Replace("NEWprofile.dat", "profile.dat");
}

void RemoveOtherThenReplace(MemoryFileSystem& files) {
  files.Remove("other.dat");
  ReplaceWithNew(files, true);
}

struct Case {
  const char* what;
  std::vector<Backend> backends;
  Files before;
  std::function<void(MemoryFileSystem&)> steps;
  /// What the disk holds after a cut, for each loss in the order of kEveryLoss.
  std::array<Files, std::size(tests::kEveryLoss)> after;
};

std::vector<Case> Cases() {
  const Files kOld = {{"profile.dat", "old"}};
  const Files kNew = {{"profile.dat", "new"}};
  const Files kOldAndOther = {{"other.dat", "other"}, {"profile.dat", "old"}};
  const Files kOldAndNew = {{"NEWprofile.dat", "new"}, {"profile.dat", "old"}};
  return {
      {"bytes written in place stay only when synced",
       {Backend::kPosix, Backend::kWin32},
       kOld,
       [](MemoryFileSystem& files) { WriteNew(files, "profile.dat", false); },
       {kOld, kOld, kNew, kNew}},
      {"synced bytes stay whatever the cut takes",
       {Backend::kPosix, Backend::kWin32},
       kOld,
       [](MemoryFileSystem& files) { WriteNew(files, "profile.dat", true); },
       {kNew, kNew, kNew, kNew}},
      {"a synced new file has no durable entry of its own",
       {Backend::kPosix},
       kOld,
       [](MemoryFileSystem& files) { WriteNew(files, "NEWprofile.dat", true); },
       {kOld, Files{{"NEWprofile.dat", "new"}, {"profile.dat", "old"}}, kOld,
        Files{{"NEWprofile.dat", "new"}, {"profile.dat", "old"}}}},
      {"a flushed new file has a durable name",
       {Backend::kWin32, Backend::kWin32WithoutFlush},
       kOld,
       [](MemoryFileSystem& files) { WriteNew(files, "NEWprofile.dat", true); },
       {kOldAndNew, kOldAndNew, kOldAndNew, kOldAndNew}},
      {"emptying a file is not durable by itself",
       {Backend::kPosix, Backend::kWin32},
       kOld,
       [](MemoryFileSystem& files) { files.OpenWrite("profile.dat")->Close(); },
       {kOld, kOld, Files{{"profile.dat", ""}}, Files{{"profile.dat", ""}}}},
      {"a removal is not durable by itself",
       {Backend::kPosix, Backend::kWin32},
       kOld,
       [](MemoryFileSystem& files) { files.Remove("profile.dat"); },
       {kOld, Files{}, kOld, Files{}}},
      {"a replace is durable when it returns",
       {Backend::kPosix, Backend::kWin32},
       kOld,
       [](MemoryFileSystem& files) { ReplaceWithNew(files, true); },
       {kNew, kNew, kNew, kNew}},
      {"a replace makes the entry durable but not bytes that were never synced",
       {Backend::kPosix},
       kOld,
       [](MemoryFileSystem& files) { ReplaceWithNew(files, false); },
       {Files{{"profile.dat", ""}}, Files{{"profile.dat", ""}}, kNew, kNew}},
      {"the flush after the move makes the bytes durable too",
       {Backend::kWin32},
       kOld,
       [](MemoryFileSystem& files) { ReplaceWithNew(files, false); },
       {kNew, kNew, kNew, kNew}},
      {"a rename without the folder sync is not durable",
       {Backend::kPosixWithoutFolderSync},
       kOld,
       [](MemoryFileSystem& files) { ReplaceWithNew(files, true); },
       {kOld, kNew, kOld, kNew}},
      {"a move without the flush after it is not durable",
       {Backend::kWin32WithoutFlush},
       kOld,
       [](MemoryFileSystem& files) { ReplaceWithNew(files, true); },
       {kOldAndNew, kNew, kOldAndNew, kNew}},
      {"the folder sync makes every entry of the folder durable",
       {Backend::kPosix},
       kOldAndOther,
       RemoveOtherThenReplace,
       {kNew, kNew, kNew, kNew}},
      {"the flush after the move makes that move durable and nothing else",
       {Backend::kWin32},
       kOldAndOther,
       RemoveOtherThenReplace,
       {Files{{"other.dat", "other"}, {"profile.dat", "new"}}, kNew,
        Files{{"other.dat", "other"}, {"profile.dat", "new"}}, kNew}},
  };
}

TEST(MemoryFileSystemPowerCut, KeepsOnlyWhatTheBackendMadeDurable) {
  for (const Case& c : Cases()) {
    for (const Backend backend : c.backends) {
      SCOPED_TRACE(std::string(c.what) + ", " + tests::Describe(backend));
      MemoryFileSystem files(backend);
      for (const auto& [name, bytes] : c.before) {
        files.SetFile(name, bytes);
      }
      c.steps(files);
      for (std::size_t i = 0; i < std::size(tests::kEveryLoss); ++i) {
        SCOPED_TRACE(tests::Describe(tests::kEveryLoss[i]));
        EXPECT_EQ(files.FilesAfterPowerCut(tests::kEveryLoss[i]), c.after[i]);
      }
    }
  }
}

TEST(MemoryFileSystemPowerCut, SetFileStoresADurableFile) {
  MemoryFileSystem files;
  files.SetFile("profile.dat", "old");
  WriteNew(files, "profile.dat", false);
  files.SetFile("profile.dat", "set");
  for (const Lost lost : tests::kEveryLoss) {
    SCOPED_TRACE(tests::Describe(lost));
    EXPECT_EQ(files.FilesAfterPowerCut(lost), (Files{{"profile.dat", "set"}}));
  }
}

/// The moments a watcher is told of, each with what profile.dat holds after a cut there that
/// loses everything not made durable.
std::vector<std::pair<std::string, std::string>> MomentsOfAReplace(Backend backend) {
  MemoryFileSystem files(backend);
  files.SetFile("profile.dat", "old");
  files.SetFile("NEWprofile.dat", "new");
  std::vector<std::pair<std::string, std::string>> moments;
  files.WatchPowerCutMoments([&files, &moments](const std::string& moment) {
    moments.emplace_back(moment, files.FilesAfterPowerCut(Lost::kEverything)["profile.dat"]);
  });
  files.Replace("NEWprofile.dat", "profile.dat");
  return moments;
}

TEST(MemoryFileSystemPowerCut, TellsOfEveryMomentACutCanFall) {
  using Moments = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(MomentsOfAReplace(Backend::kPosix),
            (Moments{
                {"before operation 1, Replace NEWprofile.dat profile.dat", "old"},
                {"between the rename and the folder sync of operation 1, Replace NEWprofile.dat "
                 "profile.dat",
                 "old"},
                {"after operation 1, Replace NEWprofile.dat profile.dat", "new"},
            }));
  EXPECT_EQ(MomentsOfAReplace(Backend::kWin32),
            (Moments{
                {"before operation 1, Replace NEWprofile.dat profile.dat", "old"},
                {"between the move and the flush of operation 1, Replace NEWprofile.dat "
                 "profile.dat",
                 "old"},
                {"after operation 1, Replace NEWprofile.dat profile.dat", "new"},
            }));
}

TEST(MemoryFileSystemPowerCut, AFailedOperationHasNoMomentAfterIt) {
  MemoryFileSystem files;
  files.SetFile("profile.dat", "old");
  std::vector<std::string> moments;
  files.WatchPowerCutMoments([&moments](const std::string& moment) { moments.push_back(moment); });
  files.FailOperation(1, 5);
  EXPECT_THROW(files.OpenWrite("profile.dat"), platform::IoError);
  auto input = files.OpenRead("profile.dat");
  char byte;
  input->Read(&byte, 1);
  EXPECT_EQ(moments, (std::vector<std::string>{
                         "before operation 1, OpenWrite profile.dat",
                         "before operation 2, OpenRead profile.dat",
                         "after operation 2, OpenRead profile.dat",
                         "before operation 3, Read profile.dat",
                         "after operation 3, Read profile.dat",
                     }));
  EXPECT_EQ(files.FilesAfterPowerCut(Lost::kEverything), (Files{{"profile.dat", "old"}}));
}

}  // namespace
