#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/file_system.h"
#include "platform/io_error.h"
#include "platform/posix_error.h"

namespace {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pelmoran-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;  // a test that failed half-way may leave anything behind
    std::filesystem::remove_all(path_, ignored);
  }

  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

std::string FileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The code of the IoError that `operation` raises, or -1 when it raises none.
template <typename Operation>
int RaisedCode(Operation operation) {
  try {
    operation();
  } catch (const platform::IoError& error) {
    return error.code();
  }
  return -1;
}

class PosixFileSystem : public ::testing::Test {
 protected:
  platform::FileSystem& files_ = platform::RealFileSystem();
  TempFolder folder_;
};

TEST_F(PosixFileSystem, WritesAndReadsBackEveryByte) {
  const std::string bytes("name       = Bob\r\ncmd1\0\xff\r\x1a", 24);
  const auto name = folder_ / "profile.dat";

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

TEST_F(PosixFileSystem, OpenWriteEmptiesAnExistingFile) {
  const auto name = folder_ / "NEWprofile.dat";
  WriteFile(name, "left over from last time");
  files_.OpenWrite(name)->Close();
  EXPECT_TRUE(files_.Exists(name));
  EXPECT_EQ(FileBytes(name), "");
}

TEST_F(PosixFileSystem, MissingFileGivesFileNotFound) {
  const auto name = folder_ / "profile.dat";
  EXPECT_EQ(RaisedCode([&] { files_.OpenRead(name); }), platform::kFileNotFound);
  EXPECT_EQ(RaisedCode([&] { files_.Remove(name); }), platform::kFileNotFound);
  EXPECT_EQ(RaisedCode([&] { files_.Replace(name, folder_ / "other"); }), platform::kFileNotFound);
  try {
    files_.OpenRead(name);
    ADD_FAILURE() << "OpenRead of a missing file raised nothing";
  } catch (const platform::IoError& error) {
    EXPECT_STREQ(error.what(), "File not found");
  }
}

TEST_F(PosixFileSystem, MissingFolderGivesPathNotFound) {
  WriteFile(folder_ / "plain", "a file, not a folder");
  const auto source = folder_ / "source";
  WriteFile(source, "x");
  const std::string names[] = {folder_ / "missing/profile.dat", folder_ / "plain/profile.dat"};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(RaisedCode([&] { files_.OpenRead(name); }), platform::kPathNotFound);
    EXPECT_EQ(RaisedCode([&] { files_.OpenWrite(name); }), platform::kPathNotFound);
    EXPECT_EQ(RaisedCode([&] { files_.Remove(name); }), platform::kPathNotFound);
    EXPECT_EQ(RaisedCode([&] { files_.Replace(source, name); }), platform::kPathNotFound);
  }
  EXPECT_EQ(FileBytes(source), "x");
}

TEST_F(PosixFileSystem, FolderIsNoFile) {
  const auto name = folder_ / "profile.dat";
  ASSERT_EQ(::mkdir(name.c_str(), 0777), 0);
  EXPECT_FALSE(files_.Exists(name));
  EXPECT_EQ(RaisedCode([&] { files_.OpenRead(name); }), platform::kAccessDenied);
  EXPECT_EQ(RaisedCode([&] { files_.OpenWrite(name); }), platform::kAccessDenied);
}

TEST_F(PosixFileSystem, ExistsOnlyForFiles) {
  WriteFile(folder_ / "profile.dat", "");
  EXPECT_TRUE(files_.Exists(folder_ / "profile.dat"));
  EXPECT_FALSE(files_.Exists(folder_ / "Vastmoore.exe"));
  EXPECT_FALSE(files_.Exists(folder_ / "missing/profile.dat"));
}

TEST_F(PosixFileSystem, RemoveDeletesTheFile) {
  const auto name = folder_ / "profile.dat";
  WriteFile(name, "x");
  files_.Remove(name);
  EXPECT_FALSE(std::filesystem::exists(name));
}

TEST_F(PosixFileSystem, ReplacePutsTheNewFileInPlace) {
  const auto from = folder_ / "NEWprofile.dat";
  const auto to = folder_ / "profile.dat";
  WriteFile(from, "new\r\n");
  WriteFile(to, "old old old\r\n");
  files_.Replace(from, to);
  EXPECT_EQ(FileBytes(to), "new\r\n");
  EXPECT_FALSE(std::filesystem::exists(from));
}

TEST_F(PosixFileSystem, ReplaceWorksWithRelativeNames) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder_ / "");
  WriteFile("NEWprofile.dat", "new");
  EXPECT_NO_THROW(files_.Replace("NEWprofile.dat", "profile.dat"));
  std::filesystem::current_path(previous);
  EXPECT_EQ(FileBytes(folder_ / "profile.dat"), "new");
}

TEST_F(PosixFileSystem, RefusedAccessGivesAccessDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads and writes files without permission bits";
  const auto name = folder_ / "profile.dat";
  WriteFile(name, "x");
  ASSERT_EQ(::chmod(name.c_str(), 0), 0);
  EXPECT_EQ(RaisedCode([&] { files_.OpenRead(name); }), platform::kAccessDenied);
  EXPECT_EQ(RaisedCode([&] { files_.OpenWrite(name); }), platform::kAccessDenied);
}

TEST(WindowsErrorCode, MapsErrnoOntoWindowsCodes) {
  const struct {
    int error_number;
    int code;
  } cases[] = {
      {ENOENT, 2},  {ENOTDIR, 3}, {EMFILE, 4},    {ENFILE, 4},    {EACCES, 5},
      {EPERM, 5},   {EROFS, 5},   {EISDIR, 5},    {ENOSPC, 101},  {EDQUOT, 101},
      {EFBIG, 101}, {EIO, EIO},   {EBUSY, EBUSY}, {EXDEV, EXDEV}, {0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error_number);
    EXPECT_EQ(platform::WindowsErrorCode(c.error_number), c.code);
  }
}

}  // namespace
