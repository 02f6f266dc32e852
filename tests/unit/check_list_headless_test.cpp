// The check list's own storage, which both window layers share: texts kept in large blocks,
// items in blocks of many, every text and check state read back as it was given.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "gui/gui.h"
#include "gui/gui_backend.h"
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

  gui::Application application;
  gui::Form form(application);
  gui::CheckList list;
  list.Create(form, {});
  {
    gui::CheckList::UpdateScope scope(list);
    for (const std::string& text : texts) list.Append(text);
  }
  ASSERT_EQ(list.Count(), kItems);
  for (int i = 0; i < kItems; i += 3) gui::headless::Toggle(list, i);
  for (int i = 0; i < kItems; ++i) {
    ASSERT_EQ(list.Text(i), texts[i]) << "item " << i;
    ASSERT_EQ(list.Checked(i), i % 3 == 0) << "item " << i;
  }
  EXPECT_EQ(list.Text(kItems), "");
  EXPECT_FALSE(list.Checked(kItems));
}

// A text goes on in the open block only when it fits the rest of it; one byte more and it
// starts a new block, and a long text gets a block of its own beside the open one.
TEST(CheckListStorage, ATextThatDoesNotFitTheRestOfABlockStartsANewOne) {
  constexpr std::size_t kBlock = 64 * 1024;  // the store's block size
  constexpr std::size_t kFill = 4000;        // short enough to share a block
  const struct {
    const char* what;
    std::size_t left;  // what the first texts leave of the first block
    std::size_t next;
    bool follows;  // whether the next text lies right after the first ones
  } cases[] = {
      {"the rest exactly", 255, 255, true},
      {"one byte more than the rest", 255, 256, false},
      {"a full block", 0, 1, false},
      {"one byte into a block with one byte left", 1, 1, true},
      {"two bytes into a block with one byte left", 1, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gui::TextStore store;
    std::string_view last;
    for (std::size_t used = 0; used < kBlock - c.left;) {
      const std::size_t size = std::min(kFill, kBlock - c.left - used);
      last = store.Keep(std::string(size, 'f'));
      used += size;
    }
    const std::string next(c.next, 'n');
    const std::string_view kept = store.Keep(next);
    EXPECT_EQ(kept, next);
    EXPECT_EQ(kept.data() == last.data() + last.size(), c.follows);
  }

  gui::TextStore store;
  const std::string_view first = store.Keep("first");
  const std::string long_text(kBlock / 4 + 1, 'l');
  EXPECT_EQ(store.Keep(long_text), long_text);
  EXPECT_EQ(store.Keep("next").data(), first.data() + first.size())
      << "the long text closed the open block";
}

}  // namespace
