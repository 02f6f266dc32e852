#pragma once

#include <cstdint>
#include <string_view>

namespace shell {

/// Asks the Windows shell to open `file_name` (for a program: to start it) with `parameters`,
/// in the working directory `directory`, shown with the ShowWindow code `show_command`, and
/// returns ShellExecuteA's result unchanged (above 32 on success). Each text reaches the shell
/// whole, up to its first NUL, an empty one as an empty text. The owner window is the
/// program's main window when one exists. Raises nothing but std::bad_alloc.
std::uintptr_t ShellRun(std::string_view file_name, std::string_view parameters,
                        std::string_view directory, std::int32_t show_command);

}  // namespace shell
