#pragma once

namespace platform {

/// Whether the processor runs SSE2 instructions. Every x86-64 processor does; Windows 7 also
/// runs on 32-bit processors that do not. Raises nothing.
bool HasSse2();

}  // namespace platform
