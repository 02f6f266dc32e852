// The baseline of the Windows rewrite: copies profile.dat of the current folder to
// NEWprofile.dat in 1 MB reads and writes, flushes it to disk and puts it in place of
// profile.dat, with the same file calls and flags the program's rewrite makes. Exit code 0 on
// success, else the Windows error code.

#include <windows.h>

#include <vector>

#include "win_handle.h"

namespace {

constexpr DWORD kBlockSize = 1024 * 1024;

DWORD Copy() {
  const bench::Handle input(CreateFileA("profile.dat", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!input) return GetLastError();
  const bench::Handle output(CreateFileA("NEWprofile.dat", GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!output) return GetLastError();
  std::vector<char> block(kBlockSize);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(input.get(), block.data(), kBlockSize, &got, nullptr)) return GetLastError();
    if (got == 0) break;
    DWORD put = 0;
    if (!WriteFile(output.get(), block.data(), got, &put, nullptr)) return GetLastError();
    if (put != got) return ERROR_DISK_FULL;
  }
  if (!FlushFileBuffers(output.get())) return GetLastError();
  return ERROR_SUCCESS;
}

}  // namespace

int main() {
  if (const DWORD error = Copy(); error != ERROR_SUCCESS) return static_cast<int>(error);
  if (!MoveFileExA("NEWprofile.dat", "profile.dat",
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return static_cast<int>(GetLastError());
  }
  return 0;
}
