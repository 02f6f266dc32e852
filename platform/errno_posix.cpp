#include "platform/errno_posix.h"

#include <cerrno>

#include "platform/io_error.h"

namespace platform {

int WindowsErrorCode(int error_number) {
  switch (error_number) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:  // Windows refuses to open or delete a folder as a file with 5 as well
      return kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    default:
      return error_number;
  }
}

}  // namespace platform
