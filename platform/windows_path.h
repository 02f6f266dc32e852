#pragma once

// The rules by which Windows reads a path of the system code page. The program is a Windows
// program, so it follows them on every build; only the code page itself needs the system.

#include <string>
#include <string_view>

namespace platform {

/// True when `byte` opens a double-byte character in the system code page; always false on
/// POSIX. Raises nothing.
bool IsLeadByte(unsigned char byte);

/// Which bytes open a double-byte character: IsLeadByte, or for tests the rule of a code page
/// that this machine does not use.
using LeadByteRule = bool (*)(unsigned char byte);

/// Every byte of `path` up to and including the last backslash or colon; empty when there is
/// neither. A backslash that is the second byte of a double-byte character does not count.
std::string FolderPart(std::string_view path, LeadByteRule is_lead_byte = IsLeadByte);

}  // namespace platform
