#include "profile/name_table.h"

#include <algorithm>
#include <cstring>

namespace profile {

namespace {

char LowerAsciiLetter(char byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

constexpr std::uint64_t kLowBytes = 0x0101010101010101;

/// `word` with every byte from A to Z turned into its lower-case letter: each byte is judged on
/// its own, and bytes from 128 up are left alone.
std::uint64_t FoldedWord(std::uint64_t word) {
  const std::uint64_t low_seven = word & (kLowBytes * 0x7F);
  const std::uint64_t from_a = low_seven + kLowBytes * (0x80 - 'A');
  const std::uint64_t past_z = low_seven + kLowBytes * (0x80 - 'Z' - 1);
  const std::uint64_t upper = from_a & ~past_z & ~word & (kLowBytes * 0x80);
  return word | (upper >> 2);
}

std::uint64_t WordAt(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

}  // namespace

bool NamesMatch(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return LowerAsciiLetter(x) == LowerAsciiLetter(y); });
}

std::uint64_t FoldedHash(std::string_view name) {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15;
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  std::uint64_t hash = name.size() * kMultiplier;
  const auto mix = [&hash](std::uint64_t word) { hash = (hash ^ FoldedWord(word)) * kMultiplier; };
  if (name.size() < kWord) {
    std::uint64_t word = 0;
    std::memcpy(&word, name.data(), name.size());
    mix(word);
  } else {
    for (std::size_t at = 0; at + kWord < name.size(); at += kWord) mix(WordAt(name.data() + at));
    // The last word may overlap the one before: the same name always gives the same words.
    mix(WordAt(name.data() + name.size() - kWord));
  }
  return hash;
}

}  // namespace profile
