// The check list's own storage, which both window layers share: texts kept in large blocks,
// items in blocks of many, every text and check state read back as it was given.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gui/gui.h"
#include "gui/headless/gui_headless.h"

namespace {

using namespace std::string_literals;

/// A name of `size` bytes, different for every `number`.
std::string LongName(int number, std::size_t size) {
  std::string name(size, static_cast<char>('a' + number % 26));
  char head[16];
  const int length = std::snprintf(head, sizeof head, "Player %d ", number);
  name.replace(0, static_cast<std::size_t>(length), head);
  return name;
}

TEST(CheckListStorage, KeepsEveryTextAndStateAcrossTheBlocks) {
  // More than two blocks of items. A 1-byte name and then names of 256 bytes fill the first
  // block of texts to one byte short of its end, so the name after them must go to the next.
  constexpr int kItems = 2 * 8192 + 3;
  constexpr std::size_t kLong = 256;
  std::vector<std::string> texts{"a"};
  for (int i = 1; i < kItems; ++i) texts.push_back(LongName(i, kLong));
  texts[100] = "Bob\0"s + std::string(kLong - 4, 'x');  // as long as the others, a NUL inside
  texts[101] = "\0Al"s + std::string(kLong - 3, 'y');
  texts[3] = LongName(3, 20'000);  // a block of its own, beside the open one

  platform::Application application;
  platform::Form form(application);
  platform::CheckList list;
  list.Create(form, {});
  {
    platform::CheckList::UpdateScope scope(list);
    for (const std::string& text : texts) list.Append(text);
  }
  ASSERT_EQ(list.Count(), kItems);
  for (int i = 0; i < kItems; i += 3) platform::headless::Toggle(list, i);
  for (int i = 0; i < kItems; ++i) {
    ASSERT_EQ(list.Text(i), texts[i]) << "item " << i;
    ASSERT_EQ(list.Checked(i), i % 3 == 0) << "item " << i;
  }
  EXPECT_EQ(list.Text(kItems), "");
  EXPECT_FALSE(list.Checked(kItems));
}

}  // namespace
