#include <windows.h>

#include <string>

#include "platform/error_win32.h"
#include "platform/io_error.h"
#include "platform/process.h"

namespace platform {

std::string CommandLine() { return GetCommandLineA(); }

std::string ExecutablePath() {
  // Paths with the \\?\ prefix may be up to 32767 characters; start small and grow.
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
    if (path.size() > 65536) throw IoError(ERROR_INSUFFICIENT_BUFFER);
    path.resize(path.size() * 2);
  }
}

}  // namespace platform
