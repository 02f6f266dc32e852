#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <stdexcept>

#include "platform/cpu.h"
#include "profile/line_io.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#endif

namespace profile {

static_assert(std::endian::native == std::endian::little,
              "the word scan numbers the bytes of a word from its low end");

/// How far before the '=' of a key its first letter lies: "name       = " and
/// "cmd1       = " both have their '=' at 11.
inline constexpr std::size_t kKeyReach = 11;

/// Whether a scan of profile lines must stop at the byte at `at` of `bytes` (`size` of them),
/// whose lines start at `begin`: a '=' whose byte kKeyReach before it, at or after `begin`, is
/// `letter_a` or `letter_b` (the first letter of a key that matters), a CR that no LF follows
/// or that ends the bytes, and a byte 26. The word and vector scans below find exactly these
/// bytes, many at a time. Raises nothing.
inline bool IsLineStop(const char* bytes, std::size_t begin, std::size_t at, std::size_t size,
                       char letter_a, char letter_b) {
  switch (bytes[at]) {
    case '=':
      return at - begin >= kKeyReach &&
             (bytes[at - kKeyReach] == letter_a || bytes[at - kKeyReach] == letter_b);
    case '\r':
      return at + 1 == size || bytes[at + 1] != '\n';
    case 26:
      return true;
    default:
      return false;
  }
}

/// Raises std::logic_error: a scan's `found` handed back an offset that is not past the stop it
/// was given, so the scan would find that stop again and never end. Kept out of line, so that
/// the check at each stop costs a compare and a branch that is never taken.
[[noreturn, gnu::cold, gnu::noinline]] inline void ThrowStalledScan() {
  throw std::logic_error("the line scan was sent back to where it had been");
}

/// `next`, what a scan's `found` returned for the stop at `stop`, once it is known to be past it.
/// Raises std::logic_error otherwise, whatever the build: a file must never make the scan spin.
inline std::size_t PastStop(std::size_t stop, std::size_t next) {
  if (next <= stop) [[unlikely]]
    ThrowStalledScan();
  return next;
}

/// The high bit of every byte of `word` that is zero, and no other bit: the sum cannot carry
/// from one byte into the next, so each byte is judged on its own. Raises nothing.
template <typename Word>
Word ZeroBytes(Word word) {
  constexpr Word kHighBits = static_cast<Word>(~Word{0}) / 0xFF * 0x80;
  return ~(((word & ~kHighBits) + ~kHighBits) | word) & kHighBits;
}

/// The first CR or byte 26 of `bytes` from `from` on, or `size`. A word at a time: it runs over
/// every line that changes, every line of many blocks and every name line listed. Raises
/// nothing.
inline std::size_t LineEnd(const char* bytes, std::size_t from, std::size_t size) {
  using Word = std::uintptr_t;
  constexpr Word kLowBits = static_cast<Word>(~Word{0}) / 0xFF;
  for (; size - from >= sizeof(Word); from += sizeof(Word)) {
    Word word;
    std::memcpy(&word, bytes + from, sizeof word);
    const Word ends =
        ZeroBytes(word ^ (kLowBits * '\r')) | ZeroBytes(word ^ (kLowBits * kEndOfText));
    if (ends != 0) return from + static_cast<std::size_t>(std::countr_zero(ends)) / 8;
  }
  while (from < size && bytes[from] != '\r' && bytes[from] != kEndOfText) ++from;
  return from;
}

/// Calls `found(offset)` for every byte from `begin` on that IsLineStop names, in order, with
/// `letter_b` read again after each call; `found` returns the offset to go on from (past the
/// one it was given, or std::logic_error is raised), or `size` or more to end the scan. Looks a
/// `Word` at a time with plain integer arithmetic, so it runs on every processor. Raises what
/// `found` raises.
template <typename Word, typename Found>
void ForEachLineStopInWords(const char* bytes, std::size_t begin, std::size_t size, char letter_a,
                            const char& letter_b, Found&& found) {
  constexpr std::size_t kWidth = sizeof(Word);
  constexpr Word kLowBits = static_cast<Word>(~Word{0}) / 0xFF;
  const auto spread = [](char byte) { return kLowBits * static_cast<unsigned char>(byte); };
  const auto load = [](const char* at) {
    Word word;
    std::memcpy(&word, at, sizeof word);
    return word;
  };
  const Word equals = spread('='), cr = spread('\r'), lf = spread('\n'), eot = spread(26);
  const Word first_a = spread(letter_a);
  Word first_b = spread(letter_b);
  for (std::size_t at = begin; at < size;) {
    std::size_t stop = at;
    // A whole word needs the bytes kKeyReach before it and the one after it.
    if (at - begin >= kKeyReach && size - at > kWidth) {
      Word stops = 0;
      for (const std::size_t last = size - kWidth - 1; at <= last; at += kWidth) {
        const Word here = load(bytes + at);
        const Word before = load(bytes + at - kKeyReach);
        const Word next = load(bytes + at + 1);
        const Word keys =
            ZeroBytes(here ^ equals) & (ZeroBytes(before ^ first_a) | ZeroBytes(before ^ first_b));
        const Word lone_cr = ZeroBytes(here ^ cr) & ~ZeroBytes(next ^ lf);
        stops = keys | lone_cr | ZeroBytes(here ^ eot);
        if (stops != 0) break;
      }
      if (stops == 0) continue;  // the last few bytes are looked at one by one
      stop = at + static_cast<std::size_t>(std::countr_zero(stops)) / 8;
    } else if (!IsLineStop(bytes, begin, at, size, letter_a, letter_b)) {
      ++at;
      continue;
    }
    at = PastStop(stop, found(stop));
    first_b = spread(letter_b);
  }
}

#if defined(__i386__) || defined(__x86_64__)
/// ForEachLineStopInWords sixteen bytes a step with SSE2. Only this function is built for
/// SSE2, so that the rest of a 32-bit build runs on processors without it; the compares are
/// written out here because an SSE2 instruction is inlined only into a function built for
/// SSE2. Raises what `found` raises.
template <typename Found>
[[gnu::target("sse2")]] void ForEachLineStopSse2(const char* bytes, std::size_t begin,
                                                 std::size_t size, char letter_a,
                                                 const char& letter_b, Found&& found) {
  constexpr std::size_t kWidth = 16;
  const __m128i equals = _mm_set1_epi8('=');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i eot = _mm_set1_epi8(26);
  const __m128i first_a = _mm_set1_epi8(letter_a);
  __m128i first_b = _mm_set1_epi8(letter_b);
  for (std::size_t at = begin; at < size;) {
    std::size_t stop = at;
    // A whole vector needs the bytes kKeyReach before it and the one after it.
    if (at - begin >= kKeyReach && size - at > kWidth) {
      std::uint32_t stops = 0;
      for (const std::size_t last = size - kWidth - 1; at <= last; at += kWidth) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        const __m128i before =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at - kKeyReach));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + 1));
        const __m128i keys = _mm_and_si128(
            _mm_cmpeq_epi8(here, equals),
            _mm_or_si128(_mm_cmpeq_epi8(before, first_a), _mm_cmpeq_epi8(before, first_b)));
        const __m128i lone_cr =
            _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(here, cr));
        stops = static_cast<std::uint32_t>(_mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(keys, lone_cr), _mm_cmpeq_epi8(here, eot))));
        if (stops != 0) break;
      }
      if (stops == 0) continue;  // the last few bytes are looked at one by one
      stop = at + static_cast<std::size_t>(std::countr_zero(stops));
    } else if (!IsLineStop(bytes, begin, at, size, letter_a, letter_b)) {
      ++at;
      continue;
    }
    at = PastStop(stop, found(stop));
    first_b = _mm_set1_epi8(letter_b);
  }
}
/// The stops among the 32 bytes at `at`, one bit a byte, as ForEachLineStopAvx2 looks for them.
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint32_t LineStopsAvx2(const char* at,
                                                                               __m256i first_a,
                                                                               __m256i first_b) {
  const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - kKeyReach));
  const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
  const __m256i keys = _mm256_and_si256(
      _mm256_cmpeq_epi8(here, _mm256_set1_epi8('=')),
      _mm256_or_si256(_mm256_cmpeq_epi8(before, first_a), _mm256_cmpeq_epi8(before, first_b)));
  const __m256i lone_cr = _mm256_andnot_si256(_mm256_cmpeq_epi8(next, _mm256_set1_epi8('\n')),
                                              _mm256_cmpeq_epi8(here, _mm256_set1_epi8('\r')));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(
      _mm256_or_si256(keys, lone_cr), _mm256_cmpeq_epi8(here, _mm256_set1_epi8(26)))));
}

/// ForEachLineStopInWords 64 bytes a step with AVX2, two vectors and one mask, so that a step
/// covers most of a profile's lines between two name lines. Only processors with AVX2 whose
/// system saves its registers run it (platform::HasAvx2). Raises what `found` raises.
template <typename Found>
[[gnu::target("avx2")]] void ForEachLineStopAvx2(const char* bytes, std::size_t begin,
                                                 std::size_t size, char letter_a,
                                                 const char& letter_b, Found&& found) {
  constexpr std::size_t kWidth = 64;
  for (std::size_t at = begin; at < size;) {
    std::size_t stop = at;
    // Two whole vectors need the bytes kKeyReach before them and the one after them.
    if (at - begin >= kKeyReach && size - at > kWidth) {
      const __m256i first_a = _mm256_set1_epi8(letter_a);
      const __m256i first_b = _mm256_set1_epi8(letter_b);
      std::uint64_t stops = 0;
      for (const std::size_t last = size - kWidth - 1; at <= last; at += kWidth) {
        stops = LineStopsAvx2(bytes + at, first_a, first_b) |
                std::uint64_t{LineStopsAvx2(bytes + at + 32, first_a, first_b)} << 32;
        if (stops != 0) break;
      }
      if (stops == 0) continue;  // the last few bytes are looked at one by one
      stop = at + static_cast<std::size_t>(std::countr_zero(stops));
    } else if (!IsLineStop(bytes, begin, at, size, letter_a, letter_b)) {
      ++at;
      continue;
    }
    at = PastStop(stop, found(stop));
  }
}
#endif

/// How a scan finds bytes: a word at a time with plain integer arithmetic, which every
/// processor runs, sixteen bytes at a time with SSE2, which Windows 7 does not require, or 64
/// with AVX2.
enum class ScanPath { kPortable, kSse2, kAvx2 };

/// Whether this build on this processor and system runs `path`. Raises nothing.
inline bool Runs(ScanPath path) {
#if defined(__i386__) || defined(__x86_64__)
  switch (path) {
    case ScanPath::kSse2:
      return platform::HasSse2();
    case ScanPath::kAvx2:
      return platform::HasAvx2();
    case ScanPath::kPortable:
      break;
  }
#endif
  return path == ScanPath::kPortable;
}

/// The fastest path that runs here. Raises nothing.
inline ScanPath FastestScanPath() {
  for (const ScanPath path : {ScanPath::kAvx2, ScanPath::kSse2}) {
    if (Runs(path)) return path;
  }
  return ScanPath::kPortable;
}

/// ForEachLineStopInWords on `path`, which must run here (Runs), a machine word at a time on
/// the portable path. Raises what `found` raises.
template <typename Found>
void ForEachLineStop(ScanPath path, const char* bytes, std::size_t begin, std::size_t size,
                     char letter_a, const char& letter_b, Found&& found) {
#if defined(__i386__) || defined(__x86_64__)
  switch (path) {
    case ScanPath::kAvx2:
      return ForEachLineStopAvx2(bytes, begin, size, letter_a, letter_b, found);
    case ScanPath::kSse2:
      return ForEachLineStopSse2(bytes, begin, size, letter_a, letter_b, found);
    case ScanPath::kPortable:
      break;
  }
#endif
  ForEachLineStopInWords<std::uintptr_t>(bytes, begin, size, letter_a, letter_b, found);
}

}  // namespace profile
