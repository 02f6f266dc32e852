// Keeps Wine's desktop process alive while the benchmarks run. Wine starts it for the first
// program that uses windows and ends it about two seconds after the last one has gone, so a
// program started after a pause would pay for starting the desktop, which on Windows is always
// there. Holds one hidden window until it is ended.

#include <windows.h>

#include "win_handle.h"

int main() {
  const bench::Window window(CreateWindowExA(0, "STATIC", "keep desktop", WS_POPUP, 0, 0, 0, 0,
                                             nullptr, nullptr, GetModuleHandleA(nullptr), nullptr));
  if (window.get() == nullptr) return 1;
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  return 0;
}
