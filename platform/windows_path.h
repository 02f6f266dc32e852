#pragma once

// The rules by which Windows reads a path. The program is a Windows program, so it follows them
// on every build.

#include <string>
#include <string_view>

namespace platform {

/// Every byte of the UTF-8 `path` up to and including the last backslash or colon; empty when
/// there is neither. No byte of a letter outside ASCII is either. Raises nothing but
/// std::bad_alloc.
std::string FolderPart(std::string_view path);

}  // namespace platform
