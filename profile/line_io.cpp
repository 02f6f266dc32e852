#include "profile/line_io.h"

#include "profile/byte_find.h"

namespace profile {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

LineReader::LineReader(platform::InputFile& file)
    : file_(file), buffer_(std::make_unique_for_overwrite<char[]>(kReadBlockSize)) {}

bool LineReader::Fill() {
  if (begin_ < end_) {
    return true;
  }
  if (at_end_of_file_) {
    return false;
  }
  begin_ = 0;
  end_ = file_.Read(buffer_.get(), kReadBlockSize);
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

LineWriter::LineWriter(platform::OutputFile& file) : file_(file) {
  buffer_.reserve(kWriteBlockSize);
}

void LineWriter::WriteLine(std::string_view line) {
  WriteRaw(line);
  WriteRaw(kLineEnd);
}

void LineWriter::WriteRaw(std::string_view bytes) {
  // Half a block or more gains nothing from batching: it goes to the file without a copy.
  if (bytes.size() >= kWriteBlockSize / 2) {
    WriteOut();
    file_.Write(bytes.data(), bytes.size());
    return;
  }
  if (buffer_.size() + bytes.size() > kWriteBlockSize) WriteOut();
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void LineWriter::Flush() {
  WriteOut();
  file_.Sync();
}

void LineWriter::WriteOut() {
  if (!buffer_.empty()) {
    file_.Write(buffer_.data(), buffer_.size());
    buffer_.clear();
  }
}

}  // namespace profile
