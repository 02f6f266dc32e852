#include "shell/fmx_utils.h"

#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <string>

#include "platform/win32/gui_win32.h"

namespace shell {
namespace {

// The text up to its first NUL, as the shell will read it.
std::string ShellText(std::string_view text) {
  return std::string(text.substr(0, text.find('\0')));
}

BOOL CALLBACK FindMainWindow(HWND window, LPARAM found) {
  char name[sizeof platform::win32::kMainWindowClass + 1] = {};
  const int length = GetClassNameA(window, name, sizeof name);
  if (length == static_cast<int>(std::strlen(platform::win32::kMainWindowClass)) &&
      std::strcmp(name, platform::win32::kMainWindowClass) == 0) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

std::uintptr_t ShellRun(std::string_view file_name, std::string_view parameters,
                        std::string_view directory, std::int32_t show_command) {
  const std::string directory_text = ShellText(directory);
  const std::string parameters_text = ShellText(parameters);
  const std::string file_text = ShellText(file_name);

  // Looked up now rather than kept: the main window is whatever this thread has at the call.
  HWND owner = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), &FindMainWindow, reinterpret_cast<LPARAM>(&owner));

  const HINSTANCE result = ShellExecuteA(owner, nullptr, file_text.c_str(), parameters_text.c_str(),
                                         directory_text.c_str(), show_command);
  return reinterpret_cast<std::uintptr_t>(result);
}

}  // namespace shell
