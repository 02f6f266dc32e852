#pragma once

// The kernel and window handles of the benchmark helpers, each closed when its owner goes.

#include <windows.h>

#include <utility>

namespace bench {

/// Owns a kernel handle; null and INVALID_HANDLE_VALUE both mean none.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&&) = delete;
  ~Handle() {
    if (*this) CloseHandle(handle_);
  }

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_ = nullptr;
};

/// Owns a window: destroys it when it goes.
class Window {
 public:
  explicit Window(HWND window) : window_(window) {}
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window() {
    if (window_ != nullptr) DestroyWindow(window_);
  }

  HWND get() const { return window_; }

 private:
  HWND window_;
};

}  // namespace bench
