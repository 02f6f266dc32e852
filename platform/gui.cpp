#include "platform/gui.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "platform/process.h"
#include "platform/windows_path.h"

namespace platform {

std::string ApplicationTitle(std::string_view executable_path, LeadByteRule is_lead_byte) {
  std::string title(executable_path.substr(FolderPart(executable_path, is_lead_byte).size()));
  title.resize(std::min(title.find('.'), title.size()));
  // Only A to Z are folded, as everywhere in the program. Double-byte characters are stepped
  // over whole, since their second byte may well lie in the range of A to Z.
  for (std::size_t at = is_lead_byte(title.empty() ? 0 : title[0]) ? 2 : 1; at < title.size();) {
    const auto byte = static_cast<unsigned char>(title[at]);
    if (is_lead_byte(byte)) {
      at += 2;
      continue;
    }
    if (byte >= 'A' && byte <= 'Z') title[at] = static_cast<char>(byte - 'A' + 'a');
    ++at;
  }
  return title;
}

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

std::string CheckList::Text(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return {};
  return std::string(items_[index].text);
}

bool CheckList::Checked(int index) const {
  return index >= 0 && static_cast<std::size_t>(index) < items_.size() && items_[index].checked;
}

// The 32-bit runtime cannot unwind through the system's frames: every handler runs in here.
void Application::Guard(const std::function<void()>& handler) const noexcept {
  try {
    handler();
  } catch (const std::exception& error) {
    ShowError(error.what());
  } catch (...) {
    ShowError("Unexpected error");
  }
}

std::string_view CheckList::TextStore::Keep(std::string_view text) {
  constexpr std::size_t kBlockSize = 64 * 1024;
  if (text.empty()) return {};
  char* at = nullptr;
  if (text.size() > kBlockSize / 4) {
    // A long text gets a block of its own; the open block stays open for the short ones.
    blocks_.emplace_back(new char[text.size()]);
    at = blocks_.back().get();
  } else {
    if (left_ < text.size()) {
      blocks_.emplace_back(new char[kBlockSize]);
      free_ = blocks_.back().get();
      left_ = kBlockSize;
    }
    at = free_;
    free_ += text.size();
    left_ -= text.size();
  }
  std::memcpy(at, text.data(), text.size());
  return {at, text.size()};
}

void CheckList::ItemStore::push_back(const Item& item) {
  if (size_ == blocks_.size() * kBlockItems) blocks_.emplace_back(new Item[kBlockItems]);
  (*this)[size_++] = item;
}

}  // namespace platform
