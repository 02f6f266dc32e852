#include "platform/unicode.h"

#include <cstdint>

namespace platform {

std::string Utf8FromUtf16(std::u16string_view text) {
  std::string bytes;
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::uint32_t code = text[at];
    if ((code & 0xFC00) == 0xD800 && at + 1 < text.size() && (text[at + 1] & 0xFC00) == 0xDC00) {
      code = 0x10000 + ((code & 0x3FF) << 10) + (text[++at] & 0x3FF);
    }
    // The lead byte says how many bytes follow (0xC0, 0xE0 or 0xF0 for one, two or three), and
    // each of them carries six bits.
    int tail = code < 0x80 ? 0 : code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
    bytes += static_cast<char>(((0xFF80u >> tail) & (tail != 0 ? 0xFF : 0)) | (code >> (6 * tail)));
    while (tail > 0) bytes += static_cast<char>(0x80 | ((code >> (6 * --tail)) & 0x3F));
  }
  return bytes;
}

std::u16string Utf16FromUtf8(std::string_view text) {
  std::u16string units;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at++]);
    int tail = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    std::uint32_t code = lead & (0x7F >> tail);
    int taken = 0;
    for (; taken < tail && at + taken < text.size() && (text[at + taken] & 0xC0) == 0x80; ++taken) {
      code = (code << 6) | (text[at + taken] & 0x3F);
    }
    // The least code point each length can carry: a longer form of a shorter one is malformed.
    constexpr std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if ((lead & 0xC0) == 0x80 || lead >= 0xF8 || taken < tail || code < kLeast[tail] ||
        code > 0x10FFFF) {
      code = 0xFFFD;  // for the lead byte alone: what follows it is read anew
      tail = 0;
    }
    at += tail;
    if (code >= 0x10000) {
      units += static_cast<char16_t>(0xD7C0 + (code >> 10));  // 0xD800 + (code - 0x10000) / 1024
      code = 0xDC00 | (code & 0x3FF);
    }
    units += static_cast<char16_t>(code);
  }
  return units;
}

}  // namespace platform
