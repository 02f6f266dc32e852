#include "platform/windows_path.h"

namespace platform {

std::string FolderPart(std::string_view path) {
  return std::string(path.substr(0, path.find_last_of("\\:") + 1));
}

}  // namespace platform
