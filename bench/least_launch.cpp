// The second baseline of command-line mode: the least run that makes every call a run of
// Pelmoran with names must make. COM joined as the shell asks of its callers, a window, a 1 ms
// timer; on its tick a durable replace of profile.dat (read whole, written to NEWprofile.dat,
// flushed, moved over it with write-through), ShellExecuteA of Vastmoore.exe hidden with the
// program's own folder as working directory, then quit. Exit code 0 on success, else the
// Windows error code of the step that failed.

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "win_handle.h"

namespace {

constexpr UINT_PTR kTimerId = 1;

DWORD outcome = ERROR_SUCCESS;

DWORD ReplaceProfile() {
  std::vector<char> content;
  {
    const bench::Handle input(CreateFileA("profile.dat", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!input) return GetLastError();
    char block[64 * 1024];
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(input.get(), block, sizeof block, &got, nullptr)) return GetLastError();
      if (got == 0) break;
      content.insert(content.end(), block, block + got);
    }
  }
  {
    const bench::Handle output(CreateFileA("NEWprofile.dat", GENERIC_WRITE, FILE_SHARE_READ,
                                           nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!output) return GetLastError();
    DWORD put = 0;
    if (!WriteFile(output.get(), content.data(), static_cast<DWORD>(content.size()), &put,
                   nullptr)) {
      return GetLastError();
    }
    if (put != content.size()) return ERROR_DISK_FULL;
    if (!FlushFileBuffers(output.get())) return GetLastError();
  }
  if (!MoveFileExA("NEWprofile.dat", "profile.dat",
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return GetLastError();
  }
  return ERROR_SUCCESS;
}

// The folder of this executable, ending in a backslash.
std::string ProgramFolder() {
  std::string path(MAX_PATH, '\0');
  path.resize(GetModuleFileNameA(nullptr, path.data(), MAX_PATH));
  return path.substr(0, path.find_last_of("\\:") + 1);
}

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TIMER && wparam == kTimerId) {
    KillTimer(window, kTimerId);
    outcome = ReplaceProfile();
    if (outcome == ERROR_SUCCESS &&
        reinterpret_cast<INT_PTR>(ShellExecuteA(window, nullptr, "Vastmoore.exe", "",
                                                ProgramFolder().c_str(), SW_HIDE)) <= 32) {
      outcome = GetLastError();
    }
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

int main() {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = &Procedure;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.lpszClassName = "LeastLaunch";
  if (RegisterClassA(&window_class) == 0) return static_cast<int>(GetLastError());
  outcome = ERROR_INVALID_FUNCTION;
  {
    const bench::Window window(CreateWindowExA(0, "LeastLaunch", "Least", WS_POPUP, 0, 0, 0, 0,
                                               nullptr, nullptr, window_class.hInstance, nullptr));
    if (window.get() != nullptr && SetTimer(window.get(), kTimerId, 1, nullptr) != 0) {
      MSG message;
      while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
    }
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return static_cast<int>(outcome);
}
