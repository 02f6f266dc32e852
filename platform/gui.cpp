#include "platform/gui.h"

#include <algorithm>
#include <exception>

#include "platform/process.h"
#include "platform/windows_path.h"

namespace platform {

std::string ApplicationTitle(std::string_view executable_path) {
  std::string title(executable_path.substr(FolderPart(executable_path).size()));
  title.resize(std::min(title.find('.'), title.size()));
  // Only A to Z are folded, as everywhere in the program. Double-byte characters are stepped
  // over whole, since their second byte may well lie in the range of A to Z.
  for (std::size_t at = IsLeadByte(title.empty() ? 0 : title[0]) ? 2 : 1; at < title.size();) {
    const auto byte = static_cast<unsigned char>(title[at]);
    if (IsLeadByte(byte)) {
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
  return items_[index].text;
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

}  // namespace platform
