#include "gui/gui.h"

#include <gtest/gtest.h>

namespace {

TEST(ApplicationTitle, NameWithoutFolderCutAtFirstFullStopRestLowered) {
  const struct {
    const char* path;
    const char* title;
  } cases[] = {
      {"C:\\GAMES\\START.EXE", "Start"},
      {"C:\\tools\\my.tool.exe", "my"},
      {"C:\\Games\\Vastmoore\\Pelmoran.exe", "Pelmoran"},
      {"C:\\x\\aBC.EXE", "abc"},              // the first character stays as it is
      {"C:\\x\\PELMORAN", "Pelmoran"},        // no extension
      {"C:\\dir.with.dots\\RUN.EXE", "Run"},  // full stops in the folder do not count
      {"D:START.EXE", "Start"},               // a colon ends the folder too
      {"START.EXE", "Start"},                 // no folder at all
      {"C:\\x\\.HIDDEN.EXE", ""},             // nothing in front of the first full stop
      {"C:\\x\\", ""},
      {"", ""},
      {"C:\\x\\1A-B_C.EXE", "1a-b_c"},
      {"C:\\x\\\xC4\xD6\xDC.EXE", "\xC4\xD6\xDC"},  // only A to Z are folded
      {"C:\\x\\A\xC9Z.EXE", "A\xC9z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(gui::ApplicationTitle(c.path), c.title);
  }
}

// The names that code page 932 writes in two bytes, some with a second byte from A to Z or a
// backslash, now come as UTF-8, in which no byte of them is either; letters of other scripts are
// left as they are.
TEST(ApplicationTitle, LeavesLettersOfOtherScriptsAsTheyAre) {
  const struct {
    const char* path;
    const char* title;
  } cases[] = {
      {"C:\\x\\P\u30A2\u30BB.EXE", "P\u30A2\u30BB"},  // Pアセ: 0x83 0x41 and 0x83 0x5A
      {"C:\\x\\P\u30A2QR.EXE", "P\u30A2qr"},          // single letters after it are folded
      {"C:\\x\\\u30A2XY.EXE", "\u30A2xy"},            // another script's first letter
      {"C:\\GAMES\\\u8868X.EXE", "\u8868x"},          // 表 is 0x95 0x5C in code page 932
      {"Z:\\\u0418\u0433\u0440\u044B \u6E38\u620F\\\u0421\u0422\u0410\u0420\u0422.exe",
       "\u0421\u0422\u0410\u0420\u0422"},  // СТАРТ: only A to Z are folded
      {"C:\\x\\\u0421\u0442\u0430\u0440\u0442.exe", "\u0421\u0442\u0430\u0440\u0442"},
      {"C:\\x\\AB\U0001F3AE.EXE", "Ab\U0001F3AE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(gui::ApplicationTitle(c.path), c.title);
  }
}

TEST(ErrorBoxText, FullStopAfterLastByteAboveFullStop) {
  const struct {
    const char* message;
    const char* text;
  } cases[] = {
      {"File not found", "File not found."},
      {"I/O error 32", "I/O error 32."},
      {"Not enough timers available", "Not enough timers available."},
      {"", ""},
      {"Done.", "Done."},
      {"Stop!", "Stop!"},
      {"Trailing blank ", "Trailing blank "},
      {"Dash-", "Dash-"},               // 45
      {"Slash/", "Slash/."},            // 47
      {"Accent \xE9", "Accent \xE9."},  // bytes above 127 count as above 46
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(gui::ErrorBoxText(c.message), c.text);
  }
}

}  // namespace
