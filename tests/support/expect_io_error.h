#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "platform/io_error.h"

namespace tests {

/// Checks that `action` raises IoError with `code` and exactly `message`, the text players
/// read. Reports failures to GoogleTest.
inline void ExpectIoError(const std::function<void()>& action, int code, const char* message) {
  try {
    action();
    ADD_FAILURE() << "no error; expected " << code << " \"" << message << "\"";
  } catch (const platform::IoError& error) {
    EXPECT_EQ(error.code(), code);
    EXPECT_STREQ(error.what(), message);
  }
}

/// The code of the IoError that `operation` raises, or -1 when it raises none.
template <typename Operation>
int RaisedCode(Operation operation) {
  try {
    operation();
  } catch (const platform::IoError& error) {
    return error.code();
  }
  return -1;
}

}  // namespace tests
