#include "memory_limit.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <malloc.h>  // _msize, malloc_usable_size

namespace tests {

namespace {

std::atomic<std::size_t> held{0};
std::atomic<long> until_failure{0};  // 0: no failure planned
std::atomic<bool> failed{false};
std::atomic<const char*> running_suite{"(before the first test)"};
std::atomic<const char*> running_test{""};

// What the allocator gave, which is what a free gives back.
std::size_t SizeOf(void* block) {
#if defined(_WIN32)
  return _msize(block);
#else
  return malloc_usable_size(block);
#endif
}

[[noreturn]] void StopRunaway(std::size_t asked, std::size_t holding) {
  // No allocation here: this runs inside operator new.
  std::fprintf(stderr,
               "\nMemory limit: %s.%s asked for %zu bytes while holding %zu; a unit test may hold "
               "at most %zu, so it has run away with memory.\n",
               running_suite.load(), running_test.load(), asked, holding, kMemoryLimit);
  std::fflush(stderr);
  std::_Exit(3);
}

// Null where the planned failure falls.
void* Allocate(std::size_t size) {
  if (until_failure.load(std::memory_order_relaxed) > 0 && --until_failure == 0) {
    failed = true;
    return nullptr;
  }
  const std::size_t holding = held.load(std::memory_order_relaxed);
  if (size > kMemoryLimit - holding) StopRunaway(size, holding);
  void* const block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) held += SizeOf(block);
  return block;
}

void Free(void* block) noexcept {
  if (block == nullptr) return;
  held -= SizeOf(block);
  std::free(block);
}

}  // namespace

void NoteRunningTest(const char* suite, const char* name) noexcept {
  running_suite = suite;
  running_test = name;
}

FailingAllocation::FailingAllocation(long nth) noexcept {
  failed = false;
  until_failure = nth;
}

FailingAllocation::~FailingAllocation() { until_failure = 0; }

bool FailingAllocation::Failed() const noexcept { return failed; }

}  // namespace tests

// Every form of new and delete without an alignment is replaced, so that no block goes out
// through one and back through another that does not count it. The over-aligned forms keep the
// library's own pair, which never reaches these.
void* operator new(std::size_t size) {
  void* const block = tests::Allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return tests::Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return tests::Allocate(size);
}
void operator delete(void* block) noexcept { tests::Free(block); }
void operator delete[](void* block) noexcept { tests::Free(block); }
void operator delete(void* block, std::size_t) noexcept { tests::Free(block); }
void operator delete[](void* block, std::size_t) noexcept { tests::Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { tests::Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { tests::Free(block); }
