#pragma once

#include <string>
#include <string_view>

namespace platform {

/// The whole command line as the process received it, its own name first (on Windows exactly
/// GetCommandLineA's text). Raises IoError when POSIX cannot read /proc/self/cmdline.
std::string CommandLine();

/// Full path of the running executable. Raises IoError.
std::string ExecutablePath();

/// True when `byte` opens a double-byte character in the system code page; always false on
/// POSIX. Raises nothing.
bool IsLeadByte(unsigned char byte);

/// Every byte of `path` up to and including the last backslash or colon; empty when there is
/// neither. A backslash that is the second byte of a double-byte character does not count.
std::string FolderPart(std::string_view path);

}  // namespace platform
