#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include "real_folder.h"
#include "shell/fmx_utils.h"
#include "shell/launcher.h"

namespace {

constexpr std::int32_t kHide = 0;            // SW_HIDE
constexpr std::uintptr_t kFileNotFound = 2;  // SE_ERR_FNF

// A folder whose full path is well over the 79 characters of a short buffer.
class LongFolder : public testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(folder_.string().size(), 79u); }

  tests::RealFolder real_{"-a-folder-name-long-enough-that-its-full-path-passes-eighty-characters"};
  const std::filesystem::path& folder_ = real_.path();
};

TEST_F(LongFolder, ReturnsTheShellsResultForAMissingFile) {
  const shell::ShellResult result =
      shell::ShellRun("no-such-program.exe", "", folder_.string(), kHide);
  EXPECT_EQ(result.instance, kFileNotFound);
  EXPECT_EQ(result.error, ERROR_FILE_NOT_FOUND);
}

// The major version of the Wine this runs under, or 0 on Windows.
int WineMajorVersion() {
  using Version = const char*(CDECL*)();
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  const auto version = ntdll ? reinterpret_cast<Version>(reinterpret_cast<void*>(
                                   GetProcAddress(ntdll, "wine_get_version")))
                             : nullptr;
  return version ? std::atoi(version()) : 0;
}

// A file that is there but no program: the shell reports it instead of showing a box of its
// own, which would hold this call until someone closed it.
TEST_F(LongFolder, AFileThatIsNoProgramIsReportedWithTheSystemsReason) {
  // Windows (and Wine 8) call it no valid program (193). Wine 10's ShellExecuteEx says the
  // handle is invalid (6) instead, in both bitnesses: the x86-64 build under Wine 10 without
  // any emulation gives 6 as well, so the cause is neither the 32-bit build nor qemu.
  const bool wine_10 = WineMajorVersion() >= 10;
  const DWORD expected = wine_10 ? ERROR_INVALID_HANDLE : ERROR_BAD_EXE_FORMAT;
  std::ofstream(folder_ / "not-a-program.exe") << "just text\r\n";
  const shell::ShellResult result =
      shell::ShellRun("not-a-program.exe", "", folder_.string(), kHide);
  EXPECT_LE(result.instance, 32u);
  EXPECT_EQ(result.error, expected);

  shell::ShellLauncher launcher;
  const shell::LaunchResult launch =
      launcher.Launch("not-a-program.exe", "", folder_.string(), shell::ShowCommand::kHide);
  EXPECT_FALSE(launch.Started());
  EXPECT_FALSE(launch.Cancelled());
  EXPECT_EQ(launch.error, expected);
  // The system's text names the file in place of its "%1" (Wine 10's text for 6 has none),
  // and ends without a line end.
  if (!wine_10) {
    EXPECT_NE(launch.reason.find("not-a-program.exe"), std::string::npos) << launch.reason;
  }
  EXPECT_EQ(launch.reason.find('%'), std::string::npos) << launch.reason;
  ASSERT_FALSE(launch.reason.empty());
  EXPECT_GT(static_cast<unsigned char>(launch.reason.back()), ' ') << launch.reason;
}

TEST_F(LongFolder, StartsTheProgramInTheWholeWorkingDirectory) {
  const shell::ShellResult result =
      shell::ShellRun("cmd.exe", "/c cd > where.txt", folder_.string(), kHide);
  ASSERT_GT(result.instance, 32u);
  EXPECT_EQ(result.error, 0u);

  const std::filesystem::path where = folder_ / "where.txt";
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream file(where, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (text.find('\n') != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(text, folder_.string() + "\r\n");
}

}  // namespace
