#include "profile/name_table.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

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

/// MurmurHash3's 64-bit finaliser. A multiplication carries a bit only upwards, so the words'
/// mix alone leaves its low bits blind to the high bytes of each word; these shifts bring every
/// bit down into the slot number.
std::uint64_t Finalised(std::uint64_t hash) {
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCD;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53;
  return hash ^ (hash >> 33);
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
  return Finalised(hash);
}

NameTable::NameTable(std::span<const std::string> names, Hash hash) : hash_(hash) {
  if (names.size() > kMaxNames) throw std::length_error("more names than the name table takes");
  for (const std::string& name : names) {
    const std::uint64_t name_hash = hash_(name);
    Slot& slot = slots_[SlotOf(name, name_hash)];
    if (!slot.used) slot = {true, name_hash, name};
  }
}

std::size_t NameTable::Probes(std::string_view name) const {
  const std::size_t home = HomeSlot(name);
  return (SlotOf(name, hash_(name)) + kSlots - home) % kSlots + 1;
}

}  // namespace profile
