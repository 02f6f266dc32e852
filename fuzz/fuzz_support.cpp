#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <utility>

namespace fuzz {

namespace {

class ChunkedInput : public platform::InputFile {
 public:
  ChunkedInput(std::unique_ptr<platform::InputFile> file, std::size_t chunk,
               std::size_t& bytes_read)
      : file_(std::move(file)), chunk_(chunk), bytes_read_(bytes_read) {}

  std::size_t Read(char* buffer, std::size_t size) override {
    const std::size_t count = file_->Read(buffer, std::min(size, chunk_));
    bytes_read_ += count;
    return count;
  }
  void Close() override { file_->Close(); }

 private:
  std::unique_ptr<platform::InputFile> file_;
  std::size_t chunk_;
  std::size_t& bytes_read_;
};

}  // namespace

void Fail(std::string_view property, std::string_view detail) {
  std::fprintf(stderr, "property failed: %.*s\n", static_cast<int>(property.size()),
               property.data());
  if (!detail.empty()) {
    std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
  }
  std::abort();
}

std::string Printable(std::string_view bytes) {
  constexpr std::size_t kShown = 200;
  constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (const char c : bytes.substr(0, kShown)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte > 126 || c == '"' || c == '\\') {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  out += "]";
  if (bytes.size() > kShown) {
    out += " (" + std::to_string(bytes.size()) + " bytes)";
  }
  return out;
}

std::size_t ChunkSize(std::uint8_t selector) {
  constexpr std::size_t kSizes[] = {std::numeric_limits<std::size_t>::max(), 1, 2, 3, 5, 8, 13, 64};
  return kSizes[selector % std::size(kSizes)];
}

std::unique_ptr<platform::InputFile> ChunkedFileSystem::OpenRead(const std::string& name) {
  return std::make_unique<ChunkedInput>(files_.OpenRead(name), chunk_, bytes_read_);
}

std::unique_ptr<platform::OutputFile> ChunkedFileSystem::OpenWrite(const std::string& name) {
  return files_.OpenWrite(name);
}

bool ChunkedFileSystem::Exists(const std::string& name) { return files_.Exists(name); }

void ChunkedFileSystem::Remove(const std::string& name) { files_.Remove(name); }

void ChunkedFileSystem::Replace(const std::string& from, const std::string& to) {
  files_.Replace(from, to);
}

}  // namespace fuzz
