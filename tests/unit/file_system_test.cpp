// The file system of this machine, whichever backend it is: the promises every caller relies on.

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <string>

#include "expect_io_error.h"
#include "memory_limit.h"
#include "platform/file_system.h"
#include "platform/io_error.h"
#include "real_folder.h"

namespace {

using tests::FileBytes;
using tests::RaisedCode;
using tests::WriteFile;

class RealFileSystem : public ::testing::Test {
 protected:
  platform::FileSystem& files_ = platform::RealFileSystem();
  tests::RealFolder folder_;
};

TEST_F(RealFileSystem, WritesAndReadsBackEveryByte) {
  const std::string bytes("name       = Bob\r\ncmd1\0\xff\r\x1a", 24);
  const auto name = folder_ / "profile.dat";
  WriteFile(name, "a longer text that OpenWrite must throw away first");

  auto output = files_.OpenWrite(name);
  output->Write(bytes.data(), 10);
  output->Write(bytes.data() + 10, bytes.size() - 10);
  output->Sync();
  output->Close();
  EXPECT_EQ(FileBytes(name), bytes);

  auto input = files_.OpenRead(name);
  std::string read;
  char buffer[7];
  while (const std::size_t got = input->Read(buffer, sizeof buffer)) read.append(buffer, got);
  EXPECT_EQ(input->Read(buffer, sizeof buffer), 0u);
  input->Close();
  EXPECT_EQ(read, bytes);
}

TEST_F(RealFileSystem, OpenWriteEmptiesAnExistingFile) {
  const auto name = folder_ / "NEWprofile.dat";
  WriteFile(name, "left over from last time");
  files_.OpenWrite(name)->Close();
  EXPECT_TRUE(files_.Exists(name));
  EXPECT_EQ(FileBytes(name), "");
}

// Memory that runs out as a file is opened for writing leaves the folder as it was: no new
// file, and an old one with all its bytes.
TEST_F(RealFileSystem, OpenWriteThatRunsOutOfMemoryLeavesTheFolderAsItWas) {
  const std::string fresh = folder_ / "NEWprofile.dat";
  const std::string old = folder_ / "profile.dat";
  WriteFile(old, "kept");
  for (const std::string* name : {&fresh, &old}) {
    SCOPED_TRACE(*name);
    const tests::FailingAllocation fail(1);
    EXPECT_THROW(files_.OpenWrite(*name), std::bad_alloc);
    EXPECT_TRUE(fail.Failed());
  }
  EXPECT_FALSE(files_.Exists(fresh));
  EXPECT_EQ(FileBytes(old), "kept");
}

TEST_F(RealFileSystem, MissingFileGivesFileNotFound) {
  const auto name = folder_ / "profile.dat";
  tests::ExpectIoError([&] { files_.OpenRead(name); }, platform::kFileNotFound, "File not found");
  EXPECT_EQ(RaisedCode([&] { files_.Remove(name); }), platform::kFileNotFound);
  EXPECT_EQ(RaisedCode([&] { files_.Replace(name, folder_ / "other"); }), platform::kFileNotFound);
}

TEST_F(RealFileSystem, MissingFolderGivesPathNotFound) {
  const auto source = folder_ / "source";
  WriteFile(source, "x");
  const auto name = folder_ / "missing/profile.dat";
  EXPECT_EQ(RaisedCode([&] { files_.OpenRead(name); }), platform::kPathNotFound);
  EXPECT_EQ(RaisedCode([&] { files_.OpenWrite(name); }), platform::kPathNotFound);
  EXPECT_EQ(RaisedCode([&] { files_.Remove(name); }), platform::kPathNotFound);
  EXPECT_EQ(RaisedCode([&] { files_.Replace(source, name); }), platform::kPathNotFound);
  EXPECT_FALSE(files_.Exists(name));
  EXPECT_EQ(FileBytes(source), "x");
}

TEST_F(RealFileSystem, FolderIsNoFile) {
  const auto name = folder_ / "profile.dat";
  ASSERT_TRUE(std::filesystem::create_directory(name));
  EXPECT_FALSE(files_.Exists(name));
  EXPECT_EQ(RaisedCode([&] { files_.OpenRead(name); }), platform::kAccessDenied);
  EXPECT_EQ(RaisedCode([&] { files_.OpenWrite(name); }), platform::kAccessDenied);

  WriteFile(folder_ / "Vastmoore.exe", "");
  EXPECT_TRUE(files_.Exists(folder_ / "Vastmoore.exe"));
  EXPECT_FALSE(files_.Exists(folder_ / "missing.exe"));
}

TEST_F(RealFileSystem, RemoveDeletesTheFile) {
  const auto name = folder_ / "profile.dat";
  WriteFile(name, "x");
  files_.Remove(name);
  EXPECT_FALSE(std::filesystem::exists(name));
}

TEST_F(RealFileSystem, ReplacePutsTheNewFileInPlace) {
  const auto from = folder_ / "NEWprofile.dat";
  const auto to = folder_ / "profile.dat";
  WriteFile(from, "new\r\n");
  WriteFile(to, "old old old\r\n");
  files_.Replace(from, to);
  EXPECT_EQ(FileBytes(to), "new\r\n");
  EXPECT_FALSE(files_.Exists(from));
}

TEST_F(RealFileSystem, ReplaceWorksWithRelativeNames) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder_.path());
  WriteFile("NEWprofile.dat", "new");
  EXPECT_NO_THROW(files_.Replace("NEWprofile.dat", "profile.dat"));
  std::filesystem::current_path(previous);
  EXPECT_EQ(FileBytes(folder_ / "profile.dat"), "new");
}

}  // namespace
