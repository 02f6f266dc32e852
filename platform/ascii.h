#pragma once

namespace platform {

/// `byte` in lower case when it is one of the letters A to Z, else as it is: the program folds
/// no other letter, in names, titles or paths, whatever the code page. Raises nothing.
constexpr char LowerAsciiLetter(char byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

}  // namespace platform
