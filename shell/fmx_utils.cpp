#include "shell/fmx_utils.h"

#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <string>

#include "gui/win32/gui_win32.h"
#include "platform/unicode.h"
#include "platform/wide_win32.h"

namespace shell {
namespace {

// The UTF-16 of the text up to its first NUL, as the shell will read it.
std::u16string ShellText(std::string_view text) {
  return platform::Utf16FromUtf8(text.substr(0, text.find('\0')));
}

BOOL CALLBACK FindMainWindow(HWND window, LPARAM found) {
  char name[sizeof gui::win32::kMainWindowClass + 1] = {};
  const int length = GetClassNameA(window, name, sizeof name);
  if (length == static_cast<int>(std::strlen(gui::win32::kMainWindowClass)) &&
      std::strcmp(name, gui::win32::kMainWindowClass) == 0) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

// The system error code for a failed start whose last error the shell left at 0: its own code,
// where that is not already one.
std::uint32_t ErrorOfShellCode(std::uintptr_t code) {
  switch (code) {
    case 0:
      return ERROR_OUTOFMEMORY;
    case SE_ERR_SHARE:
      return ERROR_SHARING_VIOLATION;
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC:
      return ERROR_NO_ASSOCIATION;
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY:
      return ERROR_DDE_FAIL;
    case SE_ERR_DLLNOTFOUND:
      return ERROR_MOD_NOT_FOUND;
    default:
      return static_cast<std::uint32_t>(code);  // 2, 3, 5, 8 and 11 are the system's codes
  }
}

}  // namespace

ShellResult ShellRun(std::string_view file_name, std::string_view parameters,
                     std::string_view directory, std::int32_t show_command) {
  const std::u16string directory_text = ShellText(directory);
  const std::u16string parameters_text = ShellText(parameters);
  const std::u16string file_text = ShellText(file_name);

  // Looked up now rather than kept: the main window is whatever this thread has at the call.
  HWND owner = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), &FindMainWindow, reinterpret_cast<LPARAM>(&owner));

  SHELLEXECUTEINFOW request{};
  request.cbSize = sizeof request;
  // The program reports a failure in its own box, so the shell shows none. The program ends
  // right after the call, so the shell finishes the start before it returns.
  request.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  request.hwnd = owner;
  request.lpVerb = nullptr;
  request.lpFile = platform::WideChars(file_text);
  request.lpParameters = platform::WideChars(parameters_text);
  request.lpDirectory = platform::WideChars(directory_text);
  request.nShow = show_command;
  ShellResult result;
  const bool started = ShellExecuteExW(&request) != FALSE;
  result.instance = reinterpret_cast<std::uintptr_t>(request.hInstApp);
  if (!started) {
    result.error = GetLastError();
    if (result.error == 0) result.error = ErrorOfShellCode(result.instance);
  }
  return result;
}

}  // namespace shell
