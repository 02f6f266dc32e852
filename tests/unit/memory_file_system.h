#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace tests {

/// Files (name to bytes) and folders kept in memory, for tests. Every operation that can fail
/// (OpenRead, OpenWrite, Read, Write, Sync, Close, Remove, Replace) is counted and logged, and
/// any of them can be made to fail. It keeps the sharing rules of Windows, which are stricter
/// than POSIX: a file open for writing cannot be opened again, a file open for reading cannot
/// be opened for writing, and an open file cannot be removed or replaced. Writes land in the
/// stored bytes at once. Handles must not outlive it.
class MemoryFileSystem : public platform::FileSystem {
 public:
  MemoryFileSystem() = default;
  MemoryFileSystem(const MemoryFileSystem&) = delete;
  MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

  /// Stores a file with these bytes, replacing one of the same name. Never raises.
  void SetFile(const std::string& name, std::string bytes);
  /// Adds a folder: it is no file, and opening, removing or replacing it is refused with 5.
  /// Never raises.
  void AddFolder(const std::string& name);
  /// The bytes of the file `name`, or nothing when there is no such file. Never raises.
  std::optional<std::string> File(const std::string& name) const;
  /// The names of every stored file, sorted. Never raises.
  std::vector<std::string> FileNames() const;

  /// Makes the `n`th counted operation from now (1 for the next one) raise IoError(code) once,
  /// before it has any effect. Several failures may be pending at a time. Raises
  /// std::invalid_argument when `n` is below 1.
  void FailOperation(int n, int code);
  /// How many counted operations have been attempted so far.
  int OperationCount() const { return static_cast<int>(log_.size()); }
  /// Each attempted operation in order, as "Read profile.dat", "Replace NEWprofile.dat
  /// profile.dat" and the like, failed ones included.
  const std::vector<std::string>& Log() const { return log_; }
  /// The size of every Read request, in order.
  const std::vector<std::size_t>& ReadSizes() const { return read_sizes_; }
  /// How many handles are open.
  int OpenFiles() const;

  // The FileSystem operations keep its contracts. Besides a planned failure they raise 2 for a
  // missing file, 5 for a folder, 32 for a sharing conflict, and 5 for replacing a file that is
  // open. Using a handle after its Close() raises std::logic_error.
  std::unique_ptr<platform::InputFile> OpenRead(const std::string& name) override;
  std::unique_ptr<platform::OutputFile> OpenWrite(const std::string& name) override;
  bool Exists(const std::string& name) override;
  void Remove(const std::string& name) override;
  void Replace(const std::string& from, const std::string& to) override;

 private:
  class Input;
  class Output;

  struct Handles {
    int readers = 0;
    int writers = 0;
  };

  /// Logs the operation and raises the failure planned for it, if any.
  void Count(std::string operation);
  bool IsOpen(const std::string& name) const;

  std::map<std::string, std::string> files_;
  std::set<std::string> folders_;
  std::map<std::string, Handles> handles_;
  std::map<int, int> planned_failures_;  // operation number (1-based) to error code
  std::vector<std::string> log_;
  std::vector<std::size_t> read_sizes_;
};

}  // namespace tests
