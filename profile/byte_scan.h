#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/cpu.h"

#if defined(__i386__) || defined(__x86_64__)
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

#if defined(__i386__) || defined(__x86_64__)
/// ForEachMatch for the bytes a, b and c, sixteen bytes a step with SSE2. Only this function
/// is built for SSE2, so that the rest of a 32-bit build runs on processors without it; the
/// compares are written out here because an SSE2 instruction is inlined only into a function
/// built for SSE2. Raises what `found` raises.
template <typename Found>
[[gnu::target("sse2")]] bool ForEachMatchSse2(char a, char b, char c, const char* bytes,
                                              std::size_t size, Found&& found) {
  constexpr std::size_t kWidth = 16;
  const __m128i wanted_a = _mm_set1_epi8(a);
  const __m128i wanted_b = _mm_set1_epi8(b);
  const __m128i wanted_c = _mm_set1_epi8(c);
  char tail[kWidth] = {};
  for (std::size_t chunk = 0; chunk < size; chunk += kWidth) {
    const char* at = bytes + chunk;
    std::uint32_t in_bytes = 0xFFFF;
    // The last few bytes are looked at in a copy, so that nothing past the end is read.
    if (size - chunk < kWidth) {
      std::memcpy(tail, at, size - chunk);
      at = tail;
      in_bytes = (std::uint32_t{1} << (size - chunk)) - 1;
    }
    const __m128i bytes16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes16, wanted_a), _mm_cmpeq_epi8(bytes16, wanted_b)),
        _mm_cmpeq_epi8(bytes16, wanted_c));
    for (auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(hits)) & in_bytes; mask != 0;
         mask &= mask - 1) {
      if (!found(chunk + std::countr_zero(mask))) return false;
    }
  }
  return true;
}
#endif

/// How a scan finds bytes: a word at a time with plain integer arithmetic, which every
/// processor runs, or sixteen bytes at a time with SSE2, which Windows 7 does not require.
enum class ScanPath { kPortable, kSse2 };

/// Whether this build on this processor runs `path`. Raises nothing.
inline bool Runs(ScanPath path) {
#if defined(__i386__) || defined(__x86_64__)
  return path == ScanPath::kPortable || platform::HasSse2();
#else
  return path == ScanPath::kPortable;
#endif
}

/// The fastest path that runs here. Raises nothing.
inline ScanPath FastestScanPath() {
  return Runs(ScanPath::kSse2) ? ScanPath::kSse2 : ScanPath::kPortable;
}

/// ForEachMatch for the bytes a, b and c on `path`, which must run here (Runs). Raises what
/// `found` raises.
template <typename Found>
bool ForEachMatch(ScanPath path, char a, char b, char c, const char* bytes, std::size_t size,
                  Found&& found) {
#if defined(__i386__) || defined(__x86_64__)
  if (path == ScanPath::kSse2) return ForEachMatchSse2(a, b, c, bytes, size, found);
#endif
  return ForEachMatch(WordMatcher<std::uintptr_t>(a, b, c), bytes, size, found);
}

}  // namespace profile
