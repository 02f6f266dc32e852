#include "platform/cpu.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(Avx2Usable, NeedsTheProcessorsFeaturesAndTheSystemsSavedRegisters) {
  constexpr std::uint32_t kOsXsave = 1u << 27, kAvx = 1u << 28, kAvx2 = 1u << 5;
  constexpr std::uint64_t kX87 = 1, kSse = 2, kAvxState = 4;
  const struct {
    const char* what;
    std::uint32_t features;
    std::uint32_t extended;
    std::uint64_t saved;
    bool usable;
  } cases[] = {
      {"all there", kOsXsave | kAvx, kAvx2, kX87 | kSse | kAvxState, true},
      {"and more besides", ~0u, ~0u, ~std::uint64_t{0}, true},
      {"no AVX2", kOsXsave | kAvx, ~kAvx2, kX87 | kSse | kAvxState, false},
      {"no AVX", kOsXsave, kAvx2, kX87 | kSse | kAvxState, false},
      {"a system that does not use XSAVE", kAvx, kAvx2, kX87 | kSse | kAvxState, false},
      {"a system that saves the 16-byte registers only", kOsXsave | kAvx, kAvx2, kX87 | kSse,
       false},
      {"a system that saves the upper halves only", kOsXsave | kAvx, kAvx2, kX87 | kAvxState,
       false},
      {"nothing", 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::Avx2Usable(c.features, c.extended, c.saved), c.usable);
  }
}

}  // namespace
