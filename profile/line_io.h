#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace profile {

/// Ctrl-Z: the end of the text for the game client's reader.
inline constexpr char kEndOfText = 26;

/// The reader asks the file for this many bytes at a time, and the writer batches its output
/// into blocks of this size, so a profile file costs a few system calls per block.
inline constexpr std::size_t kReadBlockSize = 256 * 1024;
inline constexpr std::size_t kWriteBlockSize = 256 * 1024;

/// Reads the lines of a profile file in large blocks. A CR or a CR LF ends a line, a lone LF is
/// content, a byte 26 ends the text, and a last line needs no line end.
class LineReader {
 public:
  explicit LineReader(platform::InputFile& file);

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
  // Not zero-filled: only the bytes the file has delivered are ever looked at.
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool at_end_of_file_ = false;
};

/// Writes lines that each end in CR LF, batched into large writes.
class LineWriter {
 public:
  explicit LineWriter(platform::OutputFile& file);

  /// Raises IoError.
  void WriteLine(std::string_view line);
  /// Writes bytes exactly as given. Raises IoError.
  void WriteRaw(std::string_view bytes);
  /// Writes out what is held back and makes the file durable on disk. Raises IoError.
  void Flush();

 private:
  /// Hands the held-back bytes to the file. Raises IoError.
  void WriteOut();

  platform::OutputFile& file_;
  std::vector<char> buffer_;
};

}  // namespace profile
