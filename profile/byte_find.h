#pragma once

#include <algorithm>

namespace profile {

/// The first `byte` in [first, last), or `last`. Most searches here span one short line, and a
/// MinGW build's memchr is a call into msvcrt.dll, which under Wine scans a byte at a time; an
/// inline loop is faster there. Raises nothing.
inline const char* FindByte(const char* first, const char* last, char byte) {
  return std::find(first, last, byte);
}

}  // namespace profile
