#pragma once

#include <stdexcept>
#include <string>

namespace platform {

/// The error codes that the file layer reports. 2 to 32 are Windows' own system error codes;
/// 100, 101 and 106 are the program's codes for conditions that Windows reports otherwise (a
/// read past the end, a write that stops short on a full disk, numbers that do not read). The
/// POSIX backend maps errno onto the same codes.
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kSharingViolation = 32;
inline constexpr int kReadBeyondEnd = 100;
inline constexpr int kDiskFull = 101;
inline constexpr int kInvalidNumericInput = 106;

/// The message players see for an I/O failure with this code: "File not found" for 2,
/// "Disk full" for 101, and "I/O error <code>" for any code without a text of its own.
std::string IoErrorMessage(int code);

/// A failed file operation. Every open, read, write, flush, close, delete and replace
/// raises this with the operating system's error code, so the window layer can show it.
class IoError : public std::runtime_error {
 public:
  explicit IoError(int code);
  int code() const { return code_; }

 private:
  int code_;
};

}  // namespace platform
