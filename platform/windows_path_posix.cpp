#include "platform/windows_path.h"

namespace platform {

// No code page of POSIX has double-byte characters that the program would meet in a path.
bool IsLeadByte(unsigned char /*byte*/) { return false; }

}  // namespace platform
