// The lock name of a file, which every run of the program must derive alike from any spelling
// of the file's full path.

#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/unicode.h"

namespace {

TEST(FileLockName, FoldsAToZAndTurnsBackslashesIntoSlashes) {
  const struct {
    std::string path;
    std::string name;
  } cases[] = {
      {"C:\\Games\\Vastmoore\\profile.dat", "Local\\Pelmoran.lock:c:/games/vastmoore/profile.dat"},
      {"c:\\GAMES\\VASTMOORE\\PROFILE.DAT", "Local\\Pelmoran.lock:c:/games/vastmoore/profile.dat"},
      // Only A to Z fold: every other letter stays as it is.
      {"C:\\\u00C9T\u00C9\\profile.dat", "Local\\Pelmoran.lock:c:/\u00C9t\u00C9/profile.dat"},
      {"Z:\\\u0418\u0433\u0440\u044B \u6E38\u620F\\profile.dat",
       "Local\\Pelmoran.lock:z:/\u0418\u0433\u0440\u044B \u6E38\u620F/profile.dat"},
      {"\\\\Server\\Share\\profile.dat", "Local\\Pelmoran.lock://server/share/profile.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::FileLockName(c.path), c.name);
  }
}

// Under code page 1252 both folders read "????": their letters are what keeps them apart.
TEST(FileLockName, FoldersThatDifferOnlyOutsideTheCodePageTakeTwoLocks) {
  EXPECT_NE(platform::FileLockName("Z:\\\u0418\u0433\u0440\u044B\\profile.dat"),
            platform::FileLockName("Z:\\\u0418\u0433\u0440\u0430\\profile.dat"));
  std::string games;
  std::string other_games;
  for (int i = 0; i < 100; ++i) games += "\u6E38", other_games += "\u620F";
  EXPECT_NE(platform::FileLockName("Z:\\" + games + "\\profile.dat"),
            platform::FileLockName("Z:\\" + other_games + "\\profile.dat"));
}

// The system's limit counts UTF-16 units.
std::size_t Units(const std::string& name) { return platform::Utf16FromUtf8(name).size(); }

// Past the longest name the system takes, a hash of the whole path keeps long paths that end
// alike apart, while the case of A to Z still makes no difference.
TEST(FileLockName, ALongPathKeepsWithinTheLimitAndApart) {
  const std::string folders(300, 'a');
  const std::string one = "C:\\" + folders + "\\profile.dat";
  const std::string other = "D:\\" + folders + "\\profile.dat";
  const std::string name = platform::FileLockName(one);
  EXPECT_EQ(name.size(), platform::kMaxLockName - 1);
  EXPECT_EQ(name.substr(0, 20), "Local\\Pelmoran.lock:");
  EXPECT_EQ(name.find('\\', 6), std::string::npos);
  EXPECT_EQ(name.substr(name.size() - 16), "aaaa/profile.dat");
  EXPECT_NE(platform::FileLockName(other), name);
  EXPECT_EQ(platform::FileLockName("c:\\" + std::string(300, 'A') + "\\PROFILE.DAT"), name);

  // The longest path that needs no hash is kept whole.
  const std::string fits = "C:\\" + std::string(259 - 20 - 3, 'b');
  EXPECT_EQ(platform::FileLockName(fits), "Local\\Pelmoran.lock:c:/" + std::string(236, 'b'));
}

// A letter of two or three bytes is one unit and one of four two; the end of a long path is
// cut between letters, never inside one.
TEST(FileLockName, ThePathsEndIsCountedAndCutInWholeLetters) {
  std::string cyrillic;
  for (int i = 0; i < 236; ++i) cyrillic += "\u0431";
  EXPECT_EQ(platform::FileLockName("C:\\" + cyrillic),
            "Local\\Pelmoran.lock:c:/" + cyrillic);  // 259 units in 495 bytes
  EXPECT_EQ(Units(platform::FileLockName("C:\\" + cyrillic + "b")), platform::kMaxLockName - 1);

  std::string pairs;  // each a surrogate pair in UTF-16
  for (int i = 0; i < 200; ++i) pairs += "\U0001F3AE";
  for (const std::string& end : {pairs, pairs + "x"}) {
    const std::string name = platform::FileLockName("C:\\" + end);
    const std::u16string units = platform::Utf16FromUtf8(name);
    SCOPED_TRACE(units.size());
    EXPECT_LE(units.size(), platform::kMaxLockName - 1);
    EXPECT_GE(units.size(), platform::kMaxLockName - 2);
    EXPECT_EQ(units.find(u'\uFFFD'), std::u16string::npos) << "a letter was cut";
    EXPECT_TRUE(end.ends_with(name.substr(name.find(':', 20) + 1)));
  }
}

}  // namespace
