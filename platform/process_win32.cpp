#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "platform/error_win32.h"
#include "platform/process.h"

namespace platform {

std::string CommandLine() { return GetCommandLineA(); }

std::string ExecutablePath() {
  // A path may be 32767 characters, two bytes each in a double-byte code page: the last buffer
  // holds any path Windows can give, so only a system that breaks that limit reaches the end.
  constexpr std::size_t kLongestPath = 2 * 32767;
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(path.size());
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), size);
    if (length == 0) RaiseLastIoError();
    // A result that fills the buffer was cut short (and lacks its terminating NUL).
    if (length < size) {
      path.resize(length);
      return path;
    }
    if (path.size() > kLongestPath) {
      throw std::runtime_error(
          "The path of this program is too long: move it to a folder with a shorter path.");
    }
    path.resize(std::min(path.size() * 2, kLongestPath + 1));
  }
}

}  // namespace platform
