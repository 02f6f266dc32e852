#include "profile/name_table.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/ascii.h"

namespace profile {

bool NamesMatch(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return platform::LowerAsciiLetter(x) == platform::LowerAsciiLetter(y);
  });
}

template <typename Word>
Word FoldedHashOf(std::string_view name) {
  // Whole words, then the last few bytes with zeros above them, then the length, so that the
  // name is hashed as it is read, before its end is known (ReadFoldedName).
  Word hash = 0;
  std::size_t at = 0;
  for (; name.size() - at >= sizeof(Word); at += sizeof(Word)) {
    hash = MixedName(hash, WordOfName<Word>(name.data() + at));
  }
  if (at < name.size()) {
    Word last = 0;
    std::memcpy(&last, name.data() + at, name.size() - at);
    hash = MixedName(hash, last);
  }
  return FinishedName(hash, name.size());
}

template std::uint32_t FoldedHashOf<std::uint32_t>(std::string_view name);
template std::uint64_t FoldedHashOf<std::uint64_t>(std::string_view name);

}  // namespace profile
