#include "profile/line_io.h"

#include "profile/byte_find.h"

namespace profile {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';

}  // namespace

std::size_t LineStartBehind(const char* bytes, std::size_t at) {
  std::size_t start = at;
  while (start > 0 && bytes[start - 1] != kCarriageReturn) --start;
  if (start > 0 && start < at && bytes[start] == kLineFeed) ++start;
  return start;
}

LineReader::LineReader(platform::InputFile& file, std::size_t block_size)
    : file_(file),
      block_size_(block_size),
      buffer_(std::make_unique_for_overwrite<char[]>(block_size)) {}

bool LineReader::Fill() {
  if (begin_ < end_) {
    return true;
  }
  if (at_end_of_file_) {
    return false;
  }
  begin_ = 0;
  end_ = file_.Read(buffer_.get(), block_size_);
  at_end_of_file_ = end_ == 0;
  return !at_end_of_file_;
}

bool LineReader::AtEnd() { return !Fill() || buffer_[begin_] == kEndOfText; }

void LineReader::ReadLine(std::string& line) {
  line.clear();
  while (Fill()) {
    const char* first = buffer_.get() + begin_;
    const char* last = buffer_.get() + end_;
    const char* stop = FindByte(first, last, kCarriageReturn);
    // Only a byte 26 in front of the CR matters, and looking no further keeps the scan linear.
    stop = FindByte(first, stop, kEndOfText);
    line.append(first, stop);
    begin_ = stop - buffer_.get();
    if (stop == last) {
      continue;  // the line goes on in the next block
    }
    if (*stop == kEndOfText) {
      return;  // left unread, so AtEnd() reports it and CopyRest() still hands it on
    }
    ++begin_;
    if (Fill() && buffer_[begin_] == kLineFeed) {
      ++begin_;
    }
    return;
  }
}

}  // namespace profile
