#include "profile/name_table.h"

#include <algorithm>
#include <cstring>

#include "platform/ascii.h"

namespace profile {

namespace {

/// `word` with every byte from A to Z turned into its lower-case letter: each byte is judged on
/// its own, and bytes from 128 up are left alone.
template <typename Word>
Word FoldedWord(Word word) {
  constexpr Word kLowBytes = static_cast<Word>(~Word{0}) / 0xFF;
  const Word low_seven = word & (kLowBytes * 0x7F);
  const Word from_a = low_seven + kLowBytes * (0x80 - 'A');
  const Word past_z = low_seven + kLowBytes * (0x80 - 'Z' - 1);
  const Word upper = from_a & ~past_z & ~word & (kLowBytes * 0x80);
  return word | (upper >> 2);
}

template <typename Word>
Word WordAt(const char* bytes) {
  Word word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

/// The golden ratio's fraction in `Word`'s bits: odd, and its bits look random.
template <typename Word>
constexpr Word kMultiplier = sizeof(Word) == 8 ? static_cast<Word>(0x9E3779B97F4A7C15) : 0x9E3779B9;

}  // namespace

bool NamesMatch(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return platform::LowerAsciiLetter(x) == platform::LowerAsciiLetter(y);
  });
}

template <typename Word>
Word FoldedHashOf(std::string_view name) {
  constexpr std::size_t kWord = sizeof(Word);
  Word hash = static_cast<Word>(name.size()) * kMultiplier<Word>;
  const auto mix = [&hash](Word word) { hash = (hash ^ FoldedWord(word)) * kMultiplier<Word>; };
  if (name.size() < kWord) {
    Word word = 0;
    std::memcpy(&word, name.data(), name.size());
    mix(word);
  } else {
    for (std::size_t at = 0; at + kWord < name.size(); at += kWord) {
      mix(WordAt<Word>(name.data() + at));
    }
    // The last word may overlap the one before: the same name always gives the same words.
    mix(WordAt<Word>(name.data() + name.size() - kWord));
  }
  return hash;
}

template std::uint32_t FoldedHashOf<std::uint32_t>(std::string_view name);
template std::uint64_t FoldedHashOf<std::uint64_t>(std::string_view name);

}  // namespace profile
