#pragma once

// The program keeps the texts the system names (paths, titles, the system's messages) in UTF-8
// and hands them to Windows in UTF-16, converting where it meets the W functions. The names of
// profile.dat and of the command line are no such texts: they stay bytes of the code page.

#include <string>
#include <string_view>

namespace platform {

/// The UTF-8 form of the UTF-16 `text`. A surrogate without its partner, which Windows allows in
/// a file name, is written as UTF-8 writes any other code point (WTF-8), so that Utf16FromUtf8
/// gives every path back whole. Raises nothing but std::bad_alloc.
std::string Utf8FromUtf16(std::u16string_view text);

/// The UTF-16 form of `text`, UTF-8 as Utf8FromUtf16 writes it. Each byte that begins no whole
/// sequence becomes U+FFFD, and a sequence longer than a code point needs counts as such bytes.
/// Raises nothing but std::bad_alloc.
std::u16string Utf16FromUtf8(std::string_view text);

}  // namespace platform
