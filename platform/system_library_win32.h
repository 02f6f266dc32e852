#pragma once

// How the Windows backends reach the system's libraries; only they include it.

#include <windows.h>

namespace platform {

/// The function `name` of the loaded `module`, as a `Function`; null when there is none.
/// Raises nothing.
template <typename Function>
Function ModuleFunction(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  // Through a plain function pointer, which converts to any other without a cast warning.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

/// A function of the loaded system library `library` that Windows 7 may lack, looked up when
/// it is needed rather than imported, so that the program still starts there. Null when the
/// system has none. Raises nothing.
template <typename Function>
Function SystemFunction(const char* library, const char* name) {
  return ModuleFunction<Function>(GetModuleHandleA(library), name);
}

/// Loads the system library `name` from the system folder only. Null when it cannot, with
/// the reason in GetLastError. Defined beside RestrictLibrarySearchToSystem in
/// process_win32.cpp, which looks up the same system function. Raises nothing.
HMODULE LoadSystemLibrary(const char* name);

}  // namespace platform
