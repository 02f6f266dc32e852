#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/io_error.h"

namespace tests {

/// A fresh folder under the system's temporary folder, removed with everything in it: the one
/// place where the unit tests meet the real disk.
class RealFolder {
 public:
  /// `suffix` ends the folder's name, to give it a path of some length. Raises
  /// std::runtime_error when no fresh folder can be made.
  explicit RealFolder(const std::string& suffix = {}) {
    const auto temp = std::filesystem::temp_directory_path();
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = temp / ("pelmoran-" + std::to_string(random()) + suffix);
      if (std::filesystem::create_directory(path_)) return;
    }
    throw std::runtime_error("no fresh temporary folder");
  }
  RealFolder(const RealFolder&) = delete;
  RealFolder& operator=(const RealFolder&) = delete;
  ~RealFolder() {
    std::error_code ignored;  // a test that failed half-way may leave anything behind
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }
  /// The full name of `name` in this folder, with the system's separator.
  std::string operator/(const std::string& name) const {
    return (path_ / std::filesystem::path(name).make_preferred()).string();
  }

 private:
  std::filesystem::path path_;
};

/// Creates or replaces the file `name` with exactly `bytes`. Raises std::runtime_error.
inline void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + name);
}

/// The bytes of the file `name`; empty when it cannot be read. Raises nothing but
/// std::bad_alloc.
inline std::string FileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tests
