#include "profile/name_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(NamesMatch, FoldsOnlyTheLettersAToZ) {
  const struct {
    std::string a;
    std::string b;
    bool match;
  } cases[] = {
      {"Bob", "Bob", true},
      {"BOB", "bob", true},
      {"bOb", "BoB", true},
      {"", "", true},
      {"Bob", "Bob ", false},
      {"Bob", "Bo", false},
      {"", " ", false},
      {"\xC9ric", "\xE9ric", false},  // É and é in the Western code page
      {"\xC9RIC", "\xC9ric", true},
      {"[", "{", false},  // 'A' + 26 and 'a' + 26: only letters fold
      {"@", "`", false},
      {"a\0b"s, "A\0B"s, true},
      {"a\0b"s, "a"s, false},
  };
  for (const auto& [a, b, match] : cases) {
    SCOPED_TRACE(testing::PrintToString(a) + " " + testing::PrintToString(b));
    EXPECT_EQ(profile::NamesMatch(a, b), match);
    EXPECT_EQ(profile::NamesMatch(b, a), match);
  }
}

}  // namespace
