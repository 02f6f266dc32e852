#pragma once

#include <string>

namespace platform {

/// The whole command line as the process received it, its own name first (on Windows exactly
/// GetCommandLineA's text). Raises IoError when POSIX cannot read /proc/self/cmdline.
std::string CommandLine();

/// Full path of the running executable. Raises IoError, or std::runtime_error for a path longer
/// than Windows allows.
std::string ExecutablePath();

}  // namespace platform
