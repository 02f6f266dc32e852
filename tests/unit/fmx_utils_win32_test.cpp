#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include "real_folder.h"
#include "shell/fmx_utils.h"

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
  EXPECT_EQ(shell::ShellRun("no-such-program.exe", "", folder_.string(), kHide), kFileNotFound);
}

TEST_F(LongFolder, StartsTheProgramInTheWholeWorkingDirectory) {
  const std::uintptr_t result =
      shell::ShellRun("cmd.exe", "/c cd > where.txt", folder_.string(), kHide);
  ASSERT_GT(result, 32u);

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
