#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/file_system.h"
#include "platform/io_error.h"

namespace {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    char temp[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof temp, temp);
    if (length == 0 || length > MAX_PATH) throw std::runtime_error("GetTempPathA failed");
    for (unsigned attempt = 0;; ++attempt) {
      path_ = std::string(temp, length) + "pelmoran-" + std::to_string(GetCurrentProcessId()) +
              "-" + std::to_string(attempt);
      if (CreateDirectoryA(path_.c_str(), nullptr)) return;
      if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("CreateDirectoryA");
    }
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;  // a test that failed half-way may leave anything behind
    std::filesystem::remove_all(path_, ignored);
  }

  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

 private:
  std::string path_;
};

// Another program's handle on a file.
class Holder {
 public:
  Holder(const std::string& name, DWORD access, DWORD share)
      : handle_(CreateFileA(name.c_str(), access, share, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() { Release(); }

  bool Open() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Release() {
    if (Open()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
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

class Win32FileSystem : public ::testing::Test {
 protected:
  platform::FileSystem& files_ = platform::RealFileSystem();
  TempFolder folder_;
};

TEST_F(Win32FileSystem, WritesAndReadsBackEveryByte) {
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
  input->Close();
  EXPECT_EQ(read, bytes);
}

TEST_F(Win32FileSystem, MissingFileGivesFileNotFound) {
  const auto name = folder_ / "profile.dat";
  EXPECT_EQ(RaisedCode([&] { files_.OpenRead(name); }), platform::kFileNotFound);
  EXPECT_EQ(RaisedCode([&] { files_.Remove(name); }), platform::kFileNotFound);
  EXPECT_EQ(RaisedCode([&] { files_.Replace(name, folder_ / "other"); }), platform::kFileNotFound);
}

TEST_F(Win32FileSystem, MissingFolderGivesPathNotFound) {
  const auto name = folder_ / "missing\\profile.dat";
  EXPECT_EQ(RaisedCode([&] { files_.OpenRead(name); }), platform::kPathNotFound);
  EXPECT_EQ(RaisedCode([&] { files_.OpenWrite(name); }), platform::kPathNotFound);
  EXPECT_FALSE(files_.Exists(name));
}

TEST_F(Win32FileSystem, FolderIsNoFile) {
  const auto name = folder_ / "profile.dat";
  ASSERT_TRUE(CreateDirectoryA(name.c_str(), nullptr));
  EXPECT_FALSE(files_.Exists(name));
  EXPECT_EQ(RaisedCode([&] { files_.OpenRead(name); }), platform::kAccessDenied);

  WriteFile(folder_ / "Vastmoore.exe", "");
  EXPECT_TRUE(files_.Exists(folder_ / "Vastmoore.exe"));
}

TEST_F(Win32FileSystem, FileHeldOpenForWritingGivesSharingViolation) {
  const auto name = folder_ / "profile.dat";
  WriteFile(name, "x");
  const DWORD shares[] = {0, FILE_SHARE_READ, FILE_SHARE_READ | FILE_SHARE_WRITE};
  for (const DWORD share : shares) {
    SCOPED_TRACE(share);
    Holder writer(name, GENERIC_WRITE, share);
    ASSERT_TRUE(writer.Open());
    EXPECT_EQ(RaisedCode([&] { files_.OpenRead(name); }), platform::kSharingViolation);
  }
}

TEST_F(Win32FileSystem, FileHeldOpenForReadingCanBeRead) {
  const auto name = folder_ / "profile.dat";
  WriteFile(name, "x");
  Holder reader(name, GENERIC_READ, FILE_SHARE_READ);
  ASSERT_TRUE(reader.Open());
  char byte = 0;
  auto input = files_.OpenRead(name);
  EXPECT_EQ(input->Read(&byte, 1), 1u);
  EXPECT_EQ(byte, 'x');
  input->Close();
}

TEST_F(Win32FileSystem, ReplacePutsTheNewFileInPlace) {
  const auto from = folder_ / "NEWprofile.dat";
  const auto to = folder_ / "profile.dat";
  WriteFile(from, "new\r\n");
  WriteFile(to, "old old old\r\n");
  files_.Replace(from, to);
  EXPECT_EQ(FileBytes(to), "new\r\n");
  EXPECT_FALSE(files_.Exists(from));
}

TEST_F(Win32FileSystem, ReplaceWaitsForAHolderToLetGo) {
  const auto from = folder_ / "NEWprofile.dat";
  const auto to = folder_ / "profile.dat";
  WriteFile(from, "new");
  WriteFile(to, "old");
  Holder reader(to, GENERIC_READ, FILE_SHARE_READ);
  ASSERT_TRUE(reader.Open());
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    reader.Release();
  });
  EXPECT_NO_THROW(files_.Replace(from, to));
  release.join();
  EXPECT_EQ(FileBytes(to), "new");
}

TEST_F(Win32FileSystem, ReplaceGivesUpOnAFileThatStaysHeld) {
  const auto from = folder_ / "NEWprofile.dat";
  const auto to = folder_ / "profile.dat";
  WriteFile(from, "new");
  WriteFile(to, "old");
  Holder reader(to, GENERIC_READ, FILE_SHARE_READ);
  ASSERT_TRUE(reader.Open());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RaisedCode([&] { files_.Replace(from, to); }), platform::kAccessDenied);
  // It must have retried for a while before giving up.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  reader.Release();
  EXPECT_EQ(FileBytes(to), "old");
  EXPECT_EQ(FileBytes(from), "new");
}

// The build's test fixture makes this file immutable (chattr +i): Wine then refuses to open it
// for writing even for root, as Windows refuses a read-only file. Remove is not checked: Wine
// deletes when the last handle closes and reports success even when that fails.
TEST(Win32FileSystemRefusal, RefusedFileGivesAccessDenied) {
  const char* name = std::getenv("PELMORAN_IMMUTABLE_FILE");
  if (name == nullptr) GTEST_SKIP() << "PELMORAN_IMMUTABLE_FILE is not set";
  auto& files = platform::RealFileSystem();
  if (!files.Exists(name)) {
    GTEST_SKIP() << name << " is missing: the file system here refused chattr +i";
  }
  const std::string before = FileBytes(name);
  EXPECT_EQ(RaisedCode([&] { files.OpenWrite(name); }), platform::kAccessDenied);
  try {
    files.OpenWrite(name);
    ADD_FAILURE() << "OpenWrite of an immutable file raised nothing";
  } catch (const platform::IoError& error) {
    EXPECT_STREQ(error.what(), "File access denied");
  }
  EXPECT_EQ(FileBytes(name), before);
}

}  // namespace
