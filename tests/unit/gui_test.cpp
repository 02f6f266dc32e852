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

// The lead bytes of code page 932 (Japanese), whatever the code page of the machine: a trail
// byte may be a letter from A to Z or a backslash, and stays as it is.
bool IsLeadByteOf932(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

TEST(ApplicationTitle, LeavesDoubleByteCharactersAsTheyAre) {
  const struct {
    const char* path;
    const char* title;
  } cases[] = {
      {"C:\\x\\P\x83\x41\x83Z.EXE", "P\x83\x41\x83Z"},  // trail bytes A and Z
      {"C:\\x\\P\x83\x41QR.EXE", "P\x83\x41qr"},        // single bytes after it are folded
      {"C:\\x\\\x83\x41XY.EXE", "\x83\x41xy"},          // a double-byte first character
      {"C:\\GAMES\\\x95\\X.EXE", "\x95\\x"},            // a trail byte that is a backslash
      {"C:\\x\\AB\x83", "Ab\x83"},                      // a lead byte at the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(gui::ApplicationTitle(c.path, IsLeadByteOf932), c.title);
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
