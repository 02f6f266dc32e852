#pragma once

#include <cstdint>
#include <string_view>

namespace shell {

/// What the shell answered to a start.
struct ShellResult {
  /// The shell's instance value: above 32 when the start succeeded, else one of its SE_ERR
  /// codes.
  std::uintptr_t instance = 0;
  /// 0 when the start succeeded; else the system error code of the failure (1223 when the user
  /// declined an elevation prompt).
  std::uint32_t error = 0;
};

/// Asks the Windows shell to open `file_name` (for a program: to start it) with its default
/// verb, `parameters`, in the working directory `directory`, shown with the ShowWindow code
/// `show_command`, and returns its answer. The shell shows no message of its own: a failure is
/// the caller's to report. Each text is UTF-8 and reaches the shell whole in UTF-16, up to its
/// first NUL, an empty one as an empty text, so that a working directory named in letters
/// outside the code page is the folder itself. The owner window is the program's main window when
/// one exists. Raises nothing but std::bad_alloc.
ShellResult ShellRun(std::string_view file_name, std::string_view parameters,
                     std::string_view directory, std::int32_t show_command);

}  // namespace shell
