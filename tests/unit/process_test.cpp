#include <gtest/gtest.h>

#include <string>

#include "platform/process.h"
#include "platform/windows_path.h"

namespace {

#ifdef _WIN32
constexpr char kExecutableName[] = "unit_tests.exe";
#else
constexpr char kExecutableName[] = "unit_tests";
#endif

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(ExecutablePath, NamesThisTestProgramInFull) {
  const std::string path = platform::ExecutablePath();
#ifdef _WIN32
  EXPECT_TRUE(EndsWith(path, std::string("\\") + kExecutableName)) << path;
  EXPECT_EQ(path.substr(1, 2), ":\\") << path;
  EXPECT_TRUE(EndsWith(platform::FolderPart(path), "\\")) << path;
#else
  EXPECT_TRUE(EndsWith(path, std::string("/") + kExecutableName)) << path;
  EXPECT_EQ(path.front(), '/') << path;
#endif
}

TEST(CommandLine, StartsWithThisProgram) {
  const std::string line = platform::CommandLine();
  const std::string first = line.substr(0, line.find(' '));
  EXPECT_NE(first.find("unit_tests"), std::string::npos) << line;
}

}  // namespace
