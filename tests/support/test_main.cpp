// The unit tests' main: GoogleTest's own, with each test noted for the memory limit's message.

#include <gtest/gtest.h>

#include "memory_limit.h"

namespace {

class NoteEachTest : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo& test) override {
    tests::NoteRunningTest(test.test_suite_name(), test.name());
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // GoogleTest takes the listener over and deletes it at the end.
  testing::UnitTest::GetInstance()->listeners().Append(new NoteEachTest);
  return RUN_ALL_TESTS();
}
