#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace fuzz {

/// Prints "property failed: <property>" and `detail` on stderr and aborts, so libFuzzer keeps
/// the input as a crasher. Raises nothing.
[[noreturn]] void Fail(std::string_view property, std::string_view detail);

/// Fails with `property` when `ok` is false. Raises nothing.
inline void Require(bool ok, std::string_view property) {
  if (!ok) {
    Fail(property, {});
  }
}

/// Fails with `property` and what `detail()` says when `ok` is false; the detail is only built
/// then, since most checks pass millions of times. Raises what `detail` raises.
template <typename Detail>
void Require(bool ok, std::string_view property, Detail&& detail) {
  if (!ok) {
    Fail(property, detail());
  }
}

/// `bytes` with control bytes, quotes, backslashes and bytes above 126 as \xNN, cut after 200
/// bytes, for messages. Raises only std::bad_alloc.
std::string Printable(std::string_view bytes);

/// A read size picked by one input byte: whole blocks, or a few bytes at a time, so that line
/// ends, LF look-ahead and byte 26 fall on every kind of block boundary. Raises nothing.
std::size_t ChunkSize(std::uint8_t selector);

/// Hands the reads of another file system back in pieces of at most `chunk` bytes, as a slow
/// disk or a network share may, and counts the bytes read. Every other operation passes through
/// unchanged, with what it raises.
class ChunkedFileSystem : public platform::FileSystem {
 public:
  ChunkedFileSystem(platform::FileSystem& files, std::size_t chunk)
      : files_(files), chunk_(chunk) {}

  /// Every byte handed out by the reads of every file opened here so far.
  std::size_t BytesRead() const { return bytes_read_; }

  std::unique_ptr<platform::InputFile> OpenRead(const std::string& name) override;
  std::unique_ptr<platform::OutputFile> OpenWrite(const std::string& name) override;
  bool Exists(const std::string& name) override;
  void Remove(const std::string& name) override;
  void Replace(const std::string& from, const std::string& to) override;
  std::unique_ptr<platform::FileLock> Lock(const std::string& name) override {
    return files_.Lock(name);
  }

 private:
  platform::FileSystem& files_;
  std::size_t chunk_;
  std::size_t bytes_read_ = 0;
};

}  // namespace fuzz
