#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace profile {

static_assert(std::endian::native == std::endian::little,
              "the matchers number the bytes of a word from its low end");

/// Finds any of three bytes in a word of `Word` at a time, with plain integer arithmetic, so
/// the search runs many bytes a step on a processor without vector instructions.
template <typename Word>
class WordMatcher {
 public:
  static constexpr std::size_t kWidth = sizeof(Word);
  /// A found byte at offset i of the word sets bit i * kBitsPerByte + kBitsPerByte - 1.
  static constexpr int kBitsPerByte = 8;
  using Mask = Word;

  WordMatcher(char a, char b, char c) : a_(Spread(a)), b_(Spread(b)), c_(Spread(c)) {}

  /// The bytes at `bytes`, kWidth of them, that equal a, b or c. Raises nothing.
  Mask Match(const char* bytes) const {
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    return ZeroBytes(word ^ a_) | ZeroBytes(word ^ b_) | ZeroBytes(word ^ c_);
  }

 private:
  static constexpr Word kLowBits = static_cast<Word>(~Word{0}) / 0xFF;
  static constexpr Word kHighBits = kLowBits * 0x80;

  static Word Spread(char byte) { return kLowBits * static_cast<unsigned char>(byte); }

  /// The high bit of every byte of `word` that is zero, and no other bit: the sum cannot carry
  /// from one byte into the next, so each byte is judged on its own.
  static Word ZeroBytes(Word word) {
    return ~(((word & ~kHighBits) + ~kHighBits) | word) & kHighBits;
  }

  Word a_;
  Word b_;
  Word c_;
};

#if defined(__SSE2__)
/// The same search sixteen bytes at a time with SSE2.
class Sse2Matcher {
 public:
  static constexpr std::size_t kWidth = 16;
  static constexpr int kBitsPerByte = 1;
  using Mask = std::uint32_t;

  Sse2Matcher(char a, char b, char c)
      : a_(_mm_set1_epi8(a)), b_(_mm_set1_epi8(b)), c_(_mm_set1_epi8(c)) {}

  /// Raises nothing.
  Mask Match(const char* bytes) const {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i found =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, a_), _mm_cmpeq_epi8(chunk, b_)),
                     _mm_cmpeq_epi8(chunk, c_));
    return static_cast<Mask>(_mm_movemask_epi8(found));
  }

 private:
  __m128i a_;
  __m128i b_;
  __m128i c_;
};

using ByteMatcher = Sse2Matcher;
#else
// The 32-bit release targets processors without SSE2.
using ByteMatcher = WordMatcher<std::uintptr_t>;
#endif

/// Calls `found(offset)` for every byte of `bytes` that the matcher finds, in order, until it
/// returns false. Returns whether it went through to the end. Raises what `found` raises.
template <typename Matcher, typename Found>
bool ForEachMatch(const Matcher& matcher, const char* bytes, std::size_t size, Found&& found) {
  std::size_t chunk = 0;
  for (; chunk + Matcher::kWidth <= size; chunk += Matcher::kWidth) {
    for (auto mask = matcher.Match(bytes + chunk); mask != 0; mask &= mask - 1) {
      if (!found(chunk + std::countr_zero(mask) / Matcher::kBitsPerByte)) return false;
    }
  }
  if (chunk == size) return true;
  // The last few bytes are looked at in a copy, so that nothing past the end is read.
  char tail[Matcher::kWidth] = {};
  std::memcpy(tail, bytes + chunk, size - chunk);
  using Mask = typename Matcher::Mask;
  const Mask in_bytes = (Mask{1} << ((size - chunk) * Matcher::kBitsPerByte)) - 1;
  for (auto mask = matcher.Match(tail) & in_bytes; mask != 0; mask &= mask - 1) {
    if (!found(chunk + std::countr_zero(mask) / Matcher::kBitsPerByte)) return false;
  }
  return true;
}

}  // namespace profile
