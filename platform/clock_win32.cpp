#include <windows.h>

#include "platform/clock.h"

namespace platform {

LocalDate Today() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  return LocalDate{local.wDay, local.wMonth, local.wYear};
}

}  // namespace platform
