#include "platform/cpu.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace platform {

bool Avx2Usable(std::uint32_t features, std::uint32_t extended_features,
                std::uint64_t saved_state) {
  constexpr std::uint32_t kOsXsave = 1u << 27;  // the system turned XSAVE and XGETBV on
  constexpr std::uint32_t kAvx = 1u << 28;
  constexpr std::uint32_t kAvx2 = 1u << 5;
  // The system saves the 16-byte (bit 1) and the upper 16 bytes of the 32-byte registers (bit 2).
  constexpr std::uint64_t kSavesVectors = 0b110;
  return (features & (kOsXsave | kAvx)) == (kOsXsave | kAvx) &&
         (saved_state & kSavesVectors) == kSavesVectors && (extended_features & kAvx2) != 0;
}

bool HasAvx2() {
#if defined(__i386__) || defined(__x86_64__)
  // __get_cpuid and __get_cpuid_count check first that the processor has the leaf (and on a
  // 32-bit processor that it has CPUID at all).
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  const std::uint32_t features = ecx;
  std::uint64_t saved_state = 0;
  if ((features & (1u << 27)) != 0) {
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    saved_state = (std::uint64_t{high} << 32) | low;
  }
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  return Avx2Usable(features, ebx, saved_state);
#else
  return false;
#endif
}

}  // namespace platform
