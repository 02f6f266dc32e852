#include "profile/byte_scan.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "profile/line_reader.h"

namespace profile {

namespace {

// The C library's byte searches are plain byte loops in some runtimes (Wine's msvcrt among
// them), so the scans look at eight bytes at a time in portable code of our own.
using Word = std::uint64_t;

constexpr Word kOnes = 0x0101010101010101;
constexpr Word kLowBits = 0x7f7f7f7f7f7f7f7f;

constexpr Word Repeated(char byte) { return kOnes * static_cast<unsigned char>(byte); }

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kEquals = '=';

static_assert(NameKey[0] != Cmd1Key[0]);

Word Load(const char* bytes) {
  Word word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

/// The top bit of each byte of `word` that equals the byte of `pattern` there, and no other
/// bit: exact, unlike the shorter test whose borrow marks bytes next to a match.
Word EqualBytes(Word word, Word pattern) {
  const Word x = word ^ pattern;
  return ~(((x & kLowBits) + kLowBits) | x | kLowBits);
}

/// The index, in memory order, of the first byte marked in a non-zero mask.
std::size_t FirstMarked(Word marks) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(marks)) / 8;
  }
}

/// The bytes a chunk test covers. It reads one byte past them, and kKeyEqualsAt before.
constexpr std::size_t kChunkSize = 32;

/// Whether any byte of the chunk at `at` is a mark (see FindRewriteMark). A plain loop without
/// an early exit, which compilers turn into vector code where the target has it.
bool ChunkHasMark(const char* at, char other_key) {
  unsigned acc = 0;
  for (std::size_t i = 0; i < kChunkSize; ++i) {
    const char byte = at[i];
    const char key_start = at[i - kKeyEqualsAt];
    acc |= static_cast<unsigned>(byte == kEndOfText) |
           static_cast<unsigned>((byte == kCarriageReturn) & (at[i + 1] != kLineFeed)) |
           static_cast<unsigned>((byte == kEquals) &
                                 ((key_start == NameKey[0]) | (key_start == other_key)));
  }
  return acc != 0;
}

}  // namespace

const char* FindLineStop(const char* first, const char* last) {
  const Word carriage_returns = Repeated(kCarriageReturn);
  const Word ends_of_text = Repeated(kEndOfText);
  while (last - first >= static_cast<std::ptrdiff_t>(sizeof(Word))) {
    const Word word = Load(first);
    const Word marks = EqualBytes(word, carriage_returns) | EqualBytes(word, ends_of_text);
    if (marks != 0) return first + FirstMarked(marks);
    first += sizeof(Word);
  }
  while (first != last && *first != kCarriageReturn && *first != kEndOfText) ++first;
  return first;
}

std::size_t FindRewriteMark(std::string_view bytes, std::size_t from, bool commands) {
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  const char other_key = commands ? Cmd1Key[0] : NameKey[0];
  const auto is_mark = [&](std::size_t at) {
    switch (data[at]) {
      case kEndOfText:
        return true;
      case kCarriageReturn:
        return at + 1 == size || data[at + 1] != kLineFeed;
      case kEquals:
        return at >= kKeyEqualsAt &&
               (data[at - kKeyEqualsAt] == NameKey[0] || data[at - kKeyEqualsAt] == other_key);
      default:
        return false;
    }
  };
  std::size_t at = from;
  for (; at < size && at < kKeyEqualsAt; ++at) {
    if (is_mark(at)) return at;
  }
  const Word carriage_returns = Repeated(kCarriageReturn);
  const Word line_feeds = Repeated(kLineFeed);
  const Word ends_of_text = Repeated(kEndOfText);
  const Word equals = Repeated(kEquals);
  const Word name_starts = Repeated(NameKey[0]);
  const Word other_starts = Repeated(other_key);
  // Whole chunks without a mark are passed over; in the others, each step of eight bytes also
  // reads the byte after them, to tell a CR LF from a lone CR.
  while (at + sizeof(Word) < size) {
    while (at + kChunkSize < size && !ChunkHasMark(data + at, other_key)) at += kChunkSize;
    const std::size_t chunk_end = at + kChunkSize;
    for (; at + sizeof(Word) < size && at < chunk_end; at += sizeof(Word)) {
      const Word word = Load(data + at);
      const Word next = Load(data + at + 1);
      const Word key_start = Load(data + at - kKeyEqualsAt);
      const Word marks = (EqualBytes(word, carriage_returns) & ~EqualBytes(next, line_feeds)) |
                         EqualBytes(word, ends_of_text) |
                         (EqualBytes(word, equals) & (EqualBytes(key_start, name_starts) |
                                                      EqualBytes(key_start, other_starts)));
      if (marks != 0) return at + FirstMarked(marks);
    }
  }
  for (; at < size; ++at) {
    if (is_mark(at)) return at;
  }
  return size;
}

}  // namespace profile
