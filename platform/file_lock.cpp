#include "platform/file_lock.h"

#include <cstdint>

#include "platform/ascii.h"

namespace platform {

std::string FileLockName(std::string_view full_path) {
  constexpr std::string_view kPrefix = "Local\\Pelmoran.lock:";
  std::string folded(full_path);
  // Byte by byte: a trail byte of a double-byte character may be folded too, which can only
  // make two names share a lock.
  for (char& byte : folded) {
    byte = LowerAsciiLetter(byte);
    if (byte == '\\') byte = '/';
  }
  constexpr std::size_t kLongest = kMaxLockName - 1;
  if (kPrefix.size() + folded.size() <= kLongest) return std::string(kPrefix) + folded;

  // FNV-1a over the whole path, so that long paths that end alike still differ.
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char byte : folded) {
    hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3u;
  }
  constexpr char kDigits[] = "0123456789abcdef";
  std::string name(kPrefix);
  for (int shift = 60; shift >= 0; shift -= 4) name += kDigits[(hash >> shift) & 0xF];
  name += ':';
  name += folded.substr(folded.size() - (kLongest - name.size()));
  return name;
}

}  // namespace platform
