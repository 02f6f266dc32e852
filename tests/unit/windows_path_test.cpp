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
      // UTF-8, in which no byte of another script's letter is a backslash or a colon
      {"Z:\\tmp\\\u0418\u0433\u0440\u044B \u6E38\u620F\\Pelmoran.exe",
       "Z:\\tmp\\\u0418\u0433\u0440\u044B \u6E38\u620F\\"},
      {"C:\\\u8868\\\u30BD.exe", "C:\\\u8868\\"},  // 表 and ソ end in 0x5C in code page 932
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::FolderPart(c.path), c.folder);
  }
}

}  // namespace
