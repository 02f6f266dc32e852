// A stand-in for the game client Vastmoore.exe. Pelmoran starts it through the shell; it
// appends one record of how it was started to the file named by PELMORAN_STUB_LOG and ends.
//
// Record format, one line each, CR LF after every line:
//   started
//   cwd <working directory>
//   cmdline <command-line text>
//   show <1 when STARTF_USESHOWWINDOW is set, else 0> <wShowWindow>
// The texts are UTF-8, taken from the system in UTF-16, so that a folder named in letters
// outside the code page is recorded as the system holds it. One line per field is safe: the
// shell never puts a line end into a command line.

#include <windows.h>

#include <string>

#include "unique_handle.h"

namespace {

std::wstring EnvironmentValue(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(length < size ? length : 0);
  return value;
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                      nullptr, nullptr);
  return bytes;
}

std::wstring CurrentDirectory() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  std::wstring value(size, L'\0');
  const DWORD length = GetCurrentDirectoryW(size, value.data());
  value.resize(length < size ? length : 0);
  return value;
}

std::string Record() {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  const bool uses_show_window = (startup.dwFlags & STARTF_USESHOWWINDOW) != 0;
  return "started\r\ncwd " + Utf8(CurrentDirectory()) + "\r\ncmdline " + Utf8(GetCommandLineW()) +
         "\r\nshow " + (uses_show_window ? "1 " : "0 ") + std::to_string(startup.wShowWindow) +
         "\r\n";
}

// Wine appends by looking up the file's size and then writing there, so two clients that
// append at the same moment can both write at the same offset and one record is lost. Each
// client therefore holds a lock on one byte far past any record while it writes; the harness
// reads the records, never that byte, so it is not kept waiting.
bool AppendToLog(const std::wstring& path, const std::string& record) {
  const e2e::UniqueHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  OVERLAPPED lock_byte{};
  lock_byte.Offset = 0xFFFFFFFF;
  lock_byte.OffsetHigh = 0x7FFFFFFF;
  if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lock_byte)) return false;
  DWORD written = 0;
  const bool whole = WriteFile(file.get(), record.data(), static_cast<DWORD>(record.size()),
                               &written, nullptr) != 0 &&
                     written == record.size();
  UnlockFileEx(file.get(), 0, 1, 0, &lock_byte);
  return whole;
}

}  // namespace

// Always exits 0, as the real client would; a record that could not be written shows in the
// test as a missing record.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const std::wstring log = EnvironmentValue(L"PELMORAN_STUB_LOG");
  if (!log.empty()) AppendToLog(log, Record());
  return 0;
}
