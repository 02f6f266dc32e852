#include "profile/profile_file.h"

#include <algorithm>

#include "profile/line_io.h"

namespace profile {

std::string_view ExtractProfileName(std::string_view line) {
  return line.substr(std::min(line.size(), NameKey.size()));
}

void ReadProfileNames(platform::FileSystem& files,
                      const std::function<void(const std::string&)>& sink) {
  const auto file = files.OpenRead(kProfileFile);
  LineReader reader(*file);
  std::string line;
  std::string name;
  while (!reader.AtEnd()) {
    reader.ReadLine(line);
    if (line.find(NameKey) != std::string::npos) {
      name.assign(ExtractProfileName(line));
      sink(name);
    }
  }
  file->Close();
}

}  // namespace profile
