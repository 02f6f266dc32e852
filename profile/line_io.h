#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace profile {

/// Ctrl-Z: the end of the text for the game client's reader.
inline constexpr char kEndOfText = 26;

/// The reader asks the file for this many bytes at a time, so that reading the names of a
/// profile file costs one system call per block.
inline constexpr std::size_t kReadBlockSize = 256 * 1024;

/// LineStart by a walk back from `at`. Raises nothing.
std::size_t LineStartBehind(const char* bytes, std::size_t at);

/// Where the line that holds the byte at `at` of `bytes` starts, by the line rules below: past
/// the last CR before it, and the LF that follows that CR, or at 0. Raises nothing.
inline std::size_t LineStart(const char* bytes, std::size_t at) {
  // Mostly a key starts its line, right after a CR LF: no walk back, and no call.
  if (at >= 2 && bytes[at - 1] == '\n' && bytes[at - 2] == '\r') return at;
  return LineStartBehind(bytes, at);
}

/// Reads the lines of a profile file in large blocks. A CR or a CR LF ends a line, a lone LF is
/// content, a byte 26 ends the text, and a last line needs no line end.
class LineReader {
 public:
  /// Asks the file for `block_size` bytes (at least 1) at a time: tests choose it, to put many
  /// block edges in a small file.
  explicit LineReader(platform::InputFile& file, std::size_t block_size = kReadBlockSize);

  /// True when no byte is left or the next byte is a 26. Raises IoError.
  bool AtEnd();

  /// Reads the next line, without its line end, into `line`. Only when !AtEnd(). Raises IoError.
  void ReadLine(std::string& line);

  /// The unread bytes held in the buffer, after reading the next block when none are left:
  /// empty only at the end of the file. Valid until the next call. Raises IoError.
  std::string_view Buffered() {
    return Fill() ? std::string_view(buffer_.get() + begin_, end_ - begin_) : std::string_view();
  }

  /// Marks the first `count` bytes of Buffered() as read. Raises nothing.
  void Skip(std::size_t count) { begin_ += count; }

  /// Hands every byte from here to the end of the file, a byte 26 included, to `sink` in blocks.
  /// Raises IoError.
  template <typename Sink>
  void CopyRest(Sink&& sink) {
    while (Fill()) {
      sink(std::string_view(buffer_.get() + begin_, end_ - begin_));
      begin_ = end_;
    }
  }

 private:
  /// Makes at least one unread byte available; false at the end of the file. Raises IoError.
  bool Fill();

  platform::InputFile& file_;
  const std::size_t block_size_;
  // Not zero-filled: only the bytes the file has delivered are ever looked at.
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool at_end_of_file_ = false;
};

}  // namespace profile
