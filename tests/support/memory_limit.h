#pragma once

// Every allocation a unit test makes through operator new passes through here: a test that runs
// away with memory stops with a message that names it, long before it could take the machine's
// memory, and a test can make one allocation fail as an exhausted system would.

#include <cstddef>

namespace tests {

/// The most that a unit test may hold through operator new at once. The largest test holds
/// about a quarter of it; a 32-bit process can still be given all of it.
inline constexpr std::size_t kMemoryLimit = std::size_t{512} << 20;

/// Notes the test that runs from now on, for the message of a test that passes kMemoryLimit.
/// Both texts must live as long as the program. Raises nothing.
void NoteRunningTest(const char* suite, const char* name) noexcept;

/// While it lives, the `nth` allocation through operator new from its construction on (1: the
/// next) fails with std::bad_alloc, and every other one succeeds.
class FailingAllocation {
 public:
  explicit FailingAllocation(long nth) noexcept;
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;

  /// Whether the allocation has failed yet. Raises nothing.
  bool Failed() const noexcept;
};

}  // namespace tests
