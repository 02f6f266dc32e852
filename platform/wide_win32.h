#pragma once

// How the Windows backends hand UTF-16 texts to the W functions; only they include it.

#include <windows.h>

#include <string>
#include <string_view>

namespace platform {

// Windows' wchar_t is a UTF-16 unit, as char16_t is everywhere.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

/// The most units a path may hold, without its end NUL.
inline constexpr std::size_t kLongestPath = 32767;

/// The units of `text` as the W functions take them. Raises nothing.
inline const wchar_t* WideChars(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

/// `length` units a W function gave at `text`, as the program's UTF-16. Raises nothing.
inline std::u16string_view Utf16View(const wchar_t* text, std::size_t length) {
  return {reinterpret_cast<const char16_t*>(text), length};
}

}  // namespace platform
