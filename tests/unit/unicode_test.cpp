// The program's one conversion between the UTF-16 the system names things in and the UTF-8 it
// keeps them in: every path Windows allows must come back as it was.

#include "platform/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Unicode, ConvertsEachLengthOfSequenceBothWays) {
  const struct {
    std::u16string utf16;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {u"C:\\Games\\Pelmoran.exe", "C:\\Games\\Pelmoran.exe"},
      {u"\u00C9t\u00E9", "\xC3\x89t\xC3\xA9"},                            // two bytes
      {u"\u0418\u0433\u0440\u044B", "\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B"},  // Игры
      {u"\u6E38\u620F", "\xE6\xB8\xB8\xE6\x88\x8F"},                      // 游戏, three bytes
      {u"\u8868", "\xE8\xA1\xA8"},            // 表, whose code page 932 form ends in a backslash
      {u"\U0001F3AE!", "\xF0\x9F\x8E\xAE!"},  // a surrogate pair
      {u"\u007F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF",
       "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(platform::Utf8FromUtf16(c.utf16), c.utf8);
    EXPECT_EQ(platform::Utf16FromUtf8(c.utf8), c.utf16);
  }
}

// Windows lets a file name hold a surrogate without its partner; such a path still names its
// folder after the way through UTF-8.
TEST(Unicode, ASurrogateWithoutItsPartnerComesBackAsItWas) {
  const std::u16string cases[] = {
      {u'Z', u':', char16_t{0xD83C}, u'\\'},  // a high one alone
      {char16_t{0xDFAE}, u'x'},               // a low one alone
      {char16_t{0xDFAE}, char16_t{0xD83C}},   // the two in the wrong order
      {u'a', char16_t{0xD800}},               // a high one at the end
  };
  for (const std::u16string& path : cases) {
    const std::string utf8 = platform::Utf8FromUtf16(path);
    EXPECT_EQ(platform::Utf16FromUtf8(utf8), path) << utf8;
  }
  EXPECT_EQ(platform::Utf8FromUtf16(std::u16string{char16_t{0xD83C}}), "\xED\xA0\xBC");
}

TEST(Unicode, EachByteThatBeginsNoWholeSequenceIsAReplacementCharacter) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"\x80", u"\uFFFD"},                                // a continuation byte on its own
      {"a\xE6\xB8", u"a\uFFFD\uFFFD"},                    // cut short at the end
      {"\xE6\xB8z", u"\uFFFD\uFFFDz"},                    // cut short by another character
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // '/' in two bytes
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},            // and in three
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xFF"
       "A",
       u"\uFFFDA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    EXPECT_EQ(platform::Utf16FromUtf8(c.utf8), c.utf16);
  }
}

}  // namespace
