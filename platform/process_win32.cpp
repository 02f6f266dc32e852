#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "platform/error_win32.h"
#include "platform/process.h"
#include "platform/system_library_win32.h"

namespace platform {
namespace {

// Present from Windows 8, and on Windows 7 with its update KB2533623, which also teaches
// LoadLibraryExA the LOAD_LIBRARY_SEARCH flags.
using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
SetDefaultDllDirectoriesFunction SetDefaultDllDirectoriesOfSystem() {
  return SystemFunction<SetDefaultDllDirectoriesFunction>("kernel32.dll",
                                                          "SetDefaultDllDirectories");
}

}  // namespace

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

void RestrictLibrarySearchToSystem() {
  const SetDefaultDllDirectoriesFunction set_directories = SetDefaultDllDirectoriesOfSystem();
  if (set_directories != nullptr && set_directories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  // Without it the current folder at least is taken out of the search.
  SetDllDirectoryA("");
}

// A system library by its bare name: with the manifest's activation context that is still the
// common controls 6 for comctl32.dll, never a copy in the program's or the current folder.
HMODULE LoadSystemLibrary(const char* name) {
  if (SetDefaultDllDirectoriesOfSystem() != nullptr) {
    return LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
  return LoadLibraryA(name);
}

ComApartment::ComApartment()
    : joined_(
          SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}

ComApartment::~ComApartment() {
  if (joined_) CoUninitialize();
}

}  // namespace platform
