// Times list mode from outside: starts Pelmoran.exe from the current folder, waits until its
// window is shown with `count` items in its list and the program is idle, prints the
// milliseconds that took, then closes the window and waits for the program to end.
// With `press`, it presses "Begin game" instead, with nothing ticked, and prints the
// milliseconds from the press to the program's end.
//
//   list_watch <count> [press]

#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>

#include "win_handle.h"

namespace {

constexpr DWORD kTimeoutMs = 120000;

struct Search {
  DWORD process_id;
  HWND found;
};

BOOL CALLBACK FindForm(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<Search*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char class_name[16] = {};
  GetClassNameA(window, class_name, sizeof class_name);
  if (owner == search->process_id && lstrcmpA(class_name, "TForm1") == 0) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

// The list's item count, asked with a time-out: the program answers only between messages.
LRESULT ItemCount(HWND list) {
  DWORD_PTR count = 0;
  if (!SendMessageTimeoutA(list, LVM_GETITEMCOUNT, 0, 0, SMTO_NORMAL, kTimeoutMs, &count)) {
    return -1;
  }
  return static_cast<LRESULT>(count);
}

}  // namespace

int main(int argc, char** argv) {
  const bool press = argc == 3 && lstrcmpA(argv[2], "press") == 0;
  if (argc != 2 && !press) {
    std::fprintf(stderr, "usage: list_watch <count> [press]\n");
    return 2;
  }
  const LRESULT expected = std::atol(argv[1]);
  char command_line[] = "Pelmoran.exe";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  if (!CreateProcessA("Pelmoran.exe", command_line, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &started)) {
    std::fprintf(stderr, "list_watch: CreateProcessA failed (%lu)\n", GetLastError());
    return 1;
  }
  const bench::Handle process(started.hProcess);
  const bench::Handle thread(started.hThread);
  WaitForInputIdle(process.get(), kTimeoutMs);

  Search search{started.dwProcessId, nullptr};
  HWND list = nullptr;
  LRESULT count = -1;
  const DWORD deadline = GetTickCount() + kTimeoutMs;
  for (;;) {
    if (search.found == nullptr) EnumWindows(&FindForm, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr && list == nullptr) {
      list = FindWindowExA(search.found, nullptr, WC_LISTVIEWA, nullptr);
    }
    if (list != nullptr && IsWindowVisible(search.found)) {
      count = ItemCount(list);
      if (count == expected) break;
    }
    if (GetTickCount() > deadline || WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) {
      std::fprintf(stderr, "list_watch: no list of %ld items (last count %ld)\n",
                   static_cast<long>(expected), static_cast<long>(count));
      TerminateProcess(process.get(), 1);
      return 1;
    }
    Sleep(1);
  }
  WaitForInputIdle(process.get(), kTimeoutMs);
  LARGE_INTEGER shown;
  QueryPerformanceCounter(&shown);

  if (press) {
    const HWND button = FindWindowExA(search.found, nullptr, "Button", nullptr);
    if (button == nullptr) {
      std::fprintf(stderr, "list_watch: the window has no button\n");
      TerminateProcess(process.get(), 1);
      return 1;
    }
    PostMessageA(button, BM_CLICK, 0, 0);
    if (WaitForSingleObject(process.get(), kTimeoutMs) != WAIT_OBJECT_0) {
      std::fprintf(stderr, "list_watch: Pelmoran.exe did not end after the press\n");
      TerminateProcess(process.get(), 1);
      return 1;
    }
    LARGE_INTEGER ended;
    QueryPerformanceCounter(&ended);
    std::printf("%.1f\n", Milliseconds(shown, ended));
    return 0;
  }

  std::printf("%.1f\n", Milliseconds(start, shown));
  PostMessageA(search.found, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process.get(), kTimeoutMs) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "list_watch: Pelmoran.exe did not end\n");
    TerminateProcess(process.get(), 1);
    return 1;
  }
  return 0;
}
