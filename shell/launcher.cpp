#include "shell/launcher.h"

#include <windows.h>

#include <string>

#include "platform/unicode.h"
#include "platform/wide_win32.h"
#include "shell/fmx_utils.h"

namespace shell {
namespace {

// The system's text for error `code` in the user's language, whatever its letters, as UTF-8,
// with `file` for its "%1" ("%1 is not a valid Win32 application.") and without its line end.
std::string SystemReason(std::uint32_t code, std::string_view file) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string reason;
  if (length != 0 && buffer != nullptr) {
    reason = platform::Utf8FromUtf16(platform::Utf16View(buffer, length));
  }
  LocalFree(buffer);
  if (reason.empty()) return "System error " + std::to_string(code);
  for (std::size_t at = reason.find("%1"); at != std::string::npos;
       at = reason.find("%1", at + file.size())) {
    reason.replace(at, 2, file);
  }
  while (!reason.empty() && static_cast<unsigned char>(reason.back()) <= ' ') reason.pop_back();
  return reason;
}

}  // namespace

LaunchResult ShellLauncher::Launch(std::string_view file, std::string_view parameters,
                                   std::string_view directory, ShowCommand show) {
  const ShellResult result = ShellRun(file, parameters, directory, static_cast<std::int32_t>(show));
  if (result.error == 0) return {};
  return {result.error, SystemReason(result.error, file)};
}

}  // namespace shell
