#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

/// The longest name the system gives a lock (MAX_PATH UTF-16 units, the end NUL included).
inline constexpr std::size_t kMaxLockName = 260;

/// The name of the lock of the file at the UTF-8 `full_path`, in UTF-8, in the session's own
/// namespace: "Local\\" and "Pelmoran.lock:", then the path with A to Z turned into a to z and
/// each backslash, which a lock name cannot hold after its namespace, into a slash, which no
/// Windows path holds. So every spelling of a path that differs only in the case of A to Z names
/// one lock, and paths that differ in any other letter name two. Where that would pass
/// kMaxLockName - 1 UTF-16 units, a hash of the whole folded path and as much of its end as fits
/// stand in for it. Two files may then share a lock, which costs a wait and nothing else. Raises
/// nothing but std::bad_alloc.
std::string FileLockName(std::string_view full_path);

/// The lock on one file, held while the object lives. Every run of the program takes the lock
/// of profile.dat before it reads the file for a rewrite and keeps it until the new file is in
/// place, so that two runs never interleave and the later one works on what the earlier wrote.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

/// Waits until no other process holds the lock of the file `name` (relative to the current
/// folder unless it is a full path), then takes it. The file need not exist. A holder that died
/// has let the lock go. Windows: the mutex FileLockName gives for the file's full path. POSIX:
/// flock(2) on the folder that holds the file, which stays the same when the file is replaced.
/// Implemented by the file-system backends. Raises IoError when the system refuses the lock.
std::unique_ptr<FileLock> LockFile(const std::string& name);

}  // namespace platform
