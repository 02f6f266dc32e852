#include <ctime>
#include <stdexcept>

#include "platform/clock.h"

namespace platform {

LocalDate Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (now == static_cast<std::time_t>(-1) || ::localtime_r(&now, &local) == nullptr) {
    throw std::runtime_error("The system clock gives no local date");
  }
  return LocalDate{local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
}

}  // namespace platform
