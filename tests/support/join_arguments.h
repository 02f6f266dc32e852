#pragma once

// The arguments of a command line joined as the selection takes them: what the tests and the
// fuzzer hold selection::JoinedArguments, which reads the command line in one pass, to.

#include <cstddef>
#include <string>
#include <vector>

namespace tests {

/// The arguments with exactly one blank between neighbours and none at either end.
/// Raises only std::bad_alloc.
inline std::string JoinArguments(const std::vector<std::string>& arguments) {
  std::size_t size = arguments.empty() ? 0 : arguments.size() - 1;
  for (const std::string& argument : arguments) size += argument.size();
  std::string joined;
  joined.reserve(size);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined.push_back(' ');
    joined += arguments[i];
  }
  return joined;
}

}  // namespace tests
