#pragma once

namespace profile {

/// The first `byte` in [first, last), or `last`. Most searches here span one short line, and a
/// MinGW build's memchr is a call into msvcrt.dll, which under Wine scans a byte at a time; an
/// inline loop is faster there. Written out rather than left to std::find, which a standard
/// library is free to turn into that very memchr call. Raises nothing.
inline const char* FindByte(const char* first, const char* last, char byte) {
  while (first != last && *first != byte) ++first;
  return first;
}

}  // namespace profile
