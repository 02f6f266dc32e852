#include <gtest/gtest.h>

#include "platform/windows_path.h"

namespace {

TEST(FolderPart, EndsAtLastBackslashOrColon) {
  const struct {
    const char* path;
    const char* folder;
  } cases[] = {
      {"C:\\GAMES\\VASTMOORE\\Pelmoran.exe", "C:\\GAMES\\VASTMOORE\\"},
      {"\\\\server\\share\\Pelmoran.exe", "\\\\server\\share\\"},
      {"C:Pelmoran.exe", "C:"},
      {"C:\\dir:stream", "C:\\dir:"},
      {"Pelmoran.exe", ""},
      {"", ""},
      {"C:\\GAMES\\", "C:\\GAMES\\"},
      {"\\", "\\"},
      {"dir/sub/file", ""},  // a slash is no separator here
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::FolderPart(c.path), c.folder);
  }
}

}  // namespace
