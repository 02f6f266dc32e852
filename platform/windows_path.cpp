#include "platform/windows_path.h"

namespace platform {

std::string FolderPart(std::string_view path, LeadByteRule is_lead_byte) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto byte = static_cast<unsigned char>(path[i]);
    if (byte == '\\' || byte == ':') {
      end = i + 1;
    } else if (is_lead_byte(byte) && i + 1 < path.size()) {
      ++i;  // the trail byte may look like a backslash but is part of this character
    }
  }
  return std::string(path.substr(0, end));
}

}  // namespace platform
