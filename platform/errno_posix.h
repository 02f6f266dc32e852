#pragma once

namespace platform {

/// The Windows error code that the rest of the program expects for `error_number`, an errno
/// value: ENOENT 2, ENOTDIR 3, EMFILE and ENFILE 4, EACCES, EPERM, EROFS and EISDIR 5,
/// ENOSPC, EDQUOT and EFBIG 101; any other value is returned unchanged. Raises nothing.
int WindowsErrorCode(int error_number);

}  // namespace platform
