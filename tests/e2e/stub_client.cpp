// A stand-in for the game client Vastmoore.exe. Pelmoran starts it through the shell; it
// appends one record of how it was started to the file named by PELMORAN_STUB_LOG and ends.
//
// Record format, one line each, CR LF after every line:
//   started
//   cwd <working directory>
//   cmdline <command-line text>
//   show <1 when STARTF_USESHOWWINDOW is set, else 0> <wShowWindow>
// One line per field is safe: the shell never puts a line end into a command line.

#include <windows.h>

#include <string>

#include "unique_handle.h"

namespace {

std::string EnvironmentValue(const char* name) {
  const DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
  if (size == 0) return {};
  std::string value(size, '\0');
  const DWORD length = GetEnvironmentVariableA(name, value.data(), size);
  value.resize(length < size ? length : 0);
  return value;
}

std::string CurrentDirectory() {
  const DWORD size = GetCurrentDirectoryA(0, nullptr);
  std::string value(size, '\0');
  const DWORD length = GetCurrentDirectoryA(size, value.data());
  value.resize(length < size ? length : 0);
  return value;
}

std::string Record() {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  const bool uses_show_window = (startup.dwFlags & STARTF_USESHOWWINDOW) != 0;
  return "started\r\ncwd " + CurrentDirectory() + "\r\ncmdline " + GetCommandLineA() + "\r\nshow " +
         (uses_show_window ? "1 " : "0 ") + std::to_string(startup.wShowWindow) + "\r\n";
}

// Wine appends by looking up the file's size and then writing there, so two clients that
// append at the same moment can both write at the same offset and one record is lost. Each
// client therefore holds a lock on one byte far past any record while it writes; the harness
// reads the records, never that byte, so it is not kept waiting.
bool AppendToLog(const std::string& path, const std::string& record) {
  const e2e::UniqueHandle file(CreateFileA(path.c_str(), FILE_APPEND_DATA,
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
  const std::string log = EnvironmentValue("PELMORAN_STUB_LOG");
  if (!log.empty()) AppendToLog(log, Record());
  return 0;
}
