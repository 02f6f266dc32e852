#pragma once

// What the window layer's backends share and the program never sees: the way in to each
// class's own state, the call of an event handler, and the check list's own items.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "gui/gui.h"

namespace gui {

struct ImplAccess {
  template <typename Object>
  static auto& Of(const Object& object) {
    return *object.impl_;
  }
};

/// The backend's own state of `object`. Raises nothing.
template <typename Object>
auto& ImplOf(const Object& object) {
  return ImplAccess::Of(object);
}

/// Runs `handler`, when one is set, for `sender`, showing whatever it raises in the default
/// error box. Raises nothing.
inline void Fire(const Application& application, const Handler& handler, Component& sender) {
  if (handler) application.Guard([&] { handler(sender); });
}

/// One item of a check list.
struct CheckListItem {
  std::string_view text;  // kept in the list's TextStore
  bool checked = false;
};

// Keeps the items' texts in large blocks: 100 000 names are then a few dozen allocations to
// make and to free rather than 100 000, which under Wine cost the end of the program some
// 30 ms. Texts never move once kept.
class TextStore {
 public:
  /// A copy of `text` that lives as long as the store. Raises nothing but std::bad_alloc.
  std::string_view Keep(std::string_view text);

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;  // the unused rest of the last block of kBlockSize
  std::size_t left_ = 0;
};

// The items in blocks of many that never move: under Wine every fresh page of memory costs
// some 10 us, and the copies a growing vector makes of 100 000 items would touch megabytes of
// them, while a deque's small blocks are thousands of allocations to free at the end.
class ItemStore {
 public:
  std::size_t size() const { return size_; }
  CheckListItem& operator[](std::size_t index) {
    return blocks_[index / kBlockItems][index % kBlockItems];
  }
  const CheckListItem& operator[](std::size_t index) const {
    return blocks_[index / kBlockItems][index % kBlockItems];
  }
  /// Raises nothing but std::bad_alloc.
  void push_back(const CheckListItem& item);
  /// Drops the last item. Raises nothing.
  void pop_back() { --size_; }
  /// Drops the items from `size` on; never grows. Raises nothing.
  void resize(std::size_t size) { size_ = std::min(size, size_); }
  /// Ticks item `index` or takes its tick away; false, and nothing changes, for an index out
  /// of range. Raises nothing.
  bool Toggle(int index);

 private:
  static constexpr std::size_t kBlockItems = 8192;
  std::vector<std::unique_ptr<CheckListItem[]>> blocks_;
  std::size_t size_ = 0;
};

struct CheckList::Items {
  TextStore texts;
  ItemStore items;
};

}  // namespace gui
