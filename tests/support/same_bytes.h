#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace tests {

namespace detail {

inline std::uint64_t Fnv1a(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037u;
  for (const char byte : bytes) {
    hash = (hash ^ static_cast<unsigned char>(byte)) * 1099511628211u;
  }
  return hash;
}

/// Up to 40 bytes of `bytes` from `from`, with line ends and other control bytes spelt out.
inline std::string Excerpt(std::string_view bytes, std::size_t from) {
  std::string text = "\"";
  for (const char byte : bytes.substr(std::min(from, bytes.size()), 40)) {
    const auto value = static_cast<unsigned char>(byte);
    if (byte == '\r') {
      text += "\\r";
    } else if (byte == '\n') {
      text += "\\n";
    } else if (byte == '"' || byte == '\\') {
      text += {'\\', byte};
    } else if (value < 0x20 || value >= 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", value);
      text += escaped;
    } else {
      text += byte;
    }
  }
  return text + "\"";
}

}  // namespace detail

/// Whether `actual` holds exactly the bytes of `expected`, for texts of any size. On a
/// difference it says the sizes and hashes of both and where they first differ, with a few
/// bytes of each from just before there: GoogleTest's own line diff of two long texts takes
/// minutes. Use as EXPECT_TRUE(SameBytes(actual, expected)).
inline testing::AssertionResult SameBytes(std::string_view actual, std::string_view expected) {
  if (actual == expected) return testing::AssertionSuccess();
  const std::size_t common = std::min(actual.size(), expected.size());
  const std::size_t at = static_cast<std::size_t>(
      std::mismatch(actual.begin(), actual.begin() + static_cast<std::ptrdiff_t>(common),
                    expected.begin())
          .first -
      actual.begin());
  const std::size_t from = at - std::min<std::size_t>(at, 16);
  char hashes[64];
  std::snprintf(hashes, sizeof hashes, "hash %016llx against %016llx",
                static_cast<unsigned long long>(detail::Fnv1a(actual)),
                static_cast<unsigned long long>(detail::Fnv1a(expected)));
  return testing::AssertionFailure()
         << actual.size() << " bytes against " << expected.size() << " expected, " << hashes
         << "; they first differ at offset " << at << "; from offset " << from
         << ":\n  actual:   " << detail::Excerpt(actual, from)
         << "\n  expected: " << detail::Excerpt(expected, from);
}

inline testing::AssertionResult SameBytes(const std::string& actual, std::string_view expected) {
  return SameBytes(std::string_view(actual), expected);
}

/// The same for a file that may be missing.
inline testing::AssertionResult SameBytes(const std::optional<std::string>& actual,
                                          std::string_view expected) {
  if (!actual) {
    return testing::AssertionFailure() << "no file; expected " << expected.size() << " bytes";
  }
  return SameBytes(std::string_view(*actual), expected);
}

}  // namespace tests
