// The lock name of a file, which every run of the program must derive alike from any spelling
// of the file's full path.

#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FileLockName, FoldsAToZAndTurnsBackslashesIntoSlashes) {
  const struct {
    std::string path;
    std::string name;
  } cases[] = {
      {"C:\\Games\\Vastmoore\\profile.dat", "Local\\Pelmoran.lock:c:/games/vastmoore/profile.dat"},
      {"c:\\GAMES\\VASTMOORE\\PROFILE.DAT", "Local\\Pelmoran.lock:c:/games/vastmoore/profile.dat"},
      // Only A to Z fold: the code page's other letters stay as they are.
      {"C:\\\xC9T\xC9\\profile.dat", "Local\\Pelmoran.lock:c:/\xC9t\xC9/profile.dat"},
      {"\\\\Server\\Share\\profile.dat", "Local\\Pelmoran.lock://server/share/profile.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::FileLockName(c.path), c.name);
  }
}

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

}  // namespace
