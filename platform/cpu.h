#pragma once

#include <cstdint>

namespace platform {

/// Whether the processor runs SSE2 instructions. Every x86-64 processor does; Windows 7 also
/// runs on 32-bit processors that do not. Raises nothing.
bool HasSse2();

/// Whether AVX2 instructions run here: the processor must have them, and the system must save
/// the 32-byte registers when it switches threads (Windows 7 does from its first service pack).
/// Raises nothing.
bool HasAvx2();

/// What HasAvx2 concludes from the processor's answers: `features` is ECX of CPUID leaf 1,
/// `extended_features` EBX of leaf 7, and `saved_state` the register XCR0 (read with XGETBV,
/// which a processor runs only when `features` has OSXSAVE; pass 0 otherwise). Raises nothing.
bool Avx2Usable(std::uint32_t features, std::uint32_t extended_features, std::uint64_t saved_state);

}  // namespace platform
