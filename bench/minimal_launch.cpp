// The baseline of command-line mode: the least a program can do to start the client the way
// Pelmoran does. A window, a 1 ms timer, on its tick ShellExecuteA of Vastmoore.exe in the
// current folder, then quit.

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>

#include "win_handle.h"

namespace {

constexpr UINT_PTR kTimerId = 1;

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TIMER && wparam == kTimerId) {
    KillTimer(window, kTimerId);
    std::string folder(MAX_PATH, '\0');
    folder.resize(GetCurrentDirectoryA(MAX_PATH, folder.data()));
    ShellExecuteA(window, nullptr, "Vastmoore.exe", "", folder.c_str(), SW_HIDE);
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

int main() {
  // ShellExecuteA wants its caller in a single-threaded apartment, as Pelmoran is.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = &Procedure;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.lpszClassName = "MinimalLaunch";
  if (RegisterClassA(&window_class) == 0) return 1;
  int exit_code = 1;
  {
    const bench::Window window(CreateWindowExA(0, "MinimalLaunch", "Minimal", WS_POPUP, 0, 0, 0, 0,
                                               nullptr, nullptr, window_class.hInstance, nullptr));
    if (window.get() != nullptr && SetTimer(window.get(), kTimerId, 1, nullptr) != 0) {
      MSG message;
      while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
      exit_code = 0;
    }
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return exit_code;
}
