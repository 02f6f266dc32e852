#include "shell/launcher.h"

#include "shell/fmx_utils.h"

namespace shell {

void ShellLauncher::Launch(std::string_view file, std::string_view parameters,
                           std::string_view directory, ShowCommand show) {
  ShellRun(file, parameters, directory, static_cast<std::int32_t>(show));
}

}  // namespace shell
