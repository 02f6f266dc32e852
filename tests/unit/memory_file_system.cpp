#include "memory_file_system.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "platform/io_error.h"

namespace tests {

class MemoryFileSystem::Input : public platform::InputFile {
 public:
  Input(MemoryFileSystem& files, std::string name) : files_(files), name_(std::move(name)) {
    ++files_.handles_[name_].readers;
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input() override {
    if (open_) {
      Release();
    }
  }

  std::size_t Read(char* buffer, std::size_t size) override {
    RequireOpen();
    files_.Count("Read " + name_);
    files_.read_sizes_.push_back(size);
    const std::string& bytes = files_.files_.at(name_);
    const std::size_t count = std::min(size, bytes.size() - position_);
    std::memcpy(buffer, bytes.data() + position_, count);
    position_ += count;
    return count;
  }

  void Close() override {
    RequireOpen();
    files_.Count("Close " + name_);
    Release();
  }

 private:
  void RequireOpen() const {
    if (!open_) {
      throw std::logic_error("use of the closed file " + name_);
    }
  }
  void Release() {
    --files_.handles_[name_].readers;
    open_ = false;
  }

  MemoryFileSystem& files_;
  std::string name_;
  std::size_t position_ = 0;
  bool open_ = true;
};

class MemoryFileSystem::Output : public platform::OutputFile {
 public:
  Output(MemoryFileSystem& files, std::string name) : files_(files), name_(std::move(name)) {
    ++files_.handles_[name_].writers;
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() override {
    if (open_) {
      Release();
    }
  }

  void Write(const char* data, std::size_t size) override {
    RequireOpen();
    files_.Count("Write " + name_);
    files_.files_.at(name_).append(data, size);
  }

  void Sync() override {
    RequireOpen();
    files_.Count("Sync " + name_);
  }

  void Close() override {
    RequireOpen();
    files_.Count("Close " + name_);
    Release();
  }

 private:
  void RequireOpen() const {
    if (!open_) {
      throw std::logic_error("use of the closed file " + name_);
    }
  }
  void Release() {
    --files_.handles_[name_].writers;
    open_ = false;
  }

  MemoryFileSystem& files_;
  std::string name_;
  bool open_ = true;
};

void MemoryFileSystem::SetFile(const std::string& name, std::string bytes) {
  files_[name] = std::move(bytes);
}

void MemoryFileSystem::AddFolder(const std::string& name) { folders_.insert(name); }

std::optional<std::string> MemoryFileSystem::File(const std::string& name) const {
  const auto found = files_.find(name);
  if (found == files_.end()) {
    return std::nullopt;
  }
  return found->second;
}

std::vector<std::string> MemoryFileSystem::FileNames() const {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files_) {
    names.push_back(name);
  }
  return names;
}

void MemoryFileSystem::FailOperation(int n, int code) {
  if (n < 1) {
    throw std::invalid_argument("operations are counted from 1");
  }
  planned_failures_[OperationCount() + n] = code;
}

int MemoryFileSystem::OpenFiles() const {
  int count = 0;
  for (const auto& [name, handles] : handles_) {
    count += handles.readers + handles.writers;
  }
  return count;
}

std::unique_ptr<platform::InputFile> MemoryFileSystem::OpenRead(const std::string& name) {
  Count("OpenRead " + name);
  if (folders_.contains(name)) {
    throw platform::IoError(platform::kAccessDenied);
  }
  if (!files_.contains(name)) {
    throw platform::IoError(platform::kFileNotFound);
  }
  if (handles_[name].writers > 0) {
    throw platform::IoError(platform::kSharingViolation);
  }
  return std::make_unique<Input>(*this, name);
}

std::unique_ptr<platform::OutputFile> MemoryFileSystem::OpenWrite(const std::string& name) {
  Count("OpenWrite " + name);
  if (folders_.contains(name)) {
    throw platform::IoError(platform::kAccessDenied);
  }
  if (IsOpen(name)) {
    throw platform::IoError(platform::kSharingViolation);
  }
  files_[name].clear();
  return std::make_unique<Output>(*this, name);
}

bool MemoryFileSystem::Exists(const std::string& name) { return files_.contains(name); }

void MemoryFileSystem::Remove(const std::string& name) {
  Count("Remove " + name);
  if (folders_.contains(name)) {
    throw platform::IoError(platform::kAccessDenied);
  }
  if (!files_.contains(name)) {
    throw platform::IoError(platform::kFileNotFound);
  }
  if (IsOpen(name)) {
    throw platform::IoError(platform::kSharingViolation);
  }
  files_.erase(name);
}

void MemoryFileSystem::Replace(const std::string& from, const std::string& to) {
  Count("Replace " + from + " " + to);
  if (folders_.contains(from) || folders_.contains(to)) {
    throw platform::IoError(platform::kAccessDenied);
  }
  if (!files_.contains(from)) {
    throw platform::IoError(platform::kFileNotFound);
  }
  if (IsOpen(from)) {
    throw platform::IoError(platform::kSharingViolation);
  }
  // As MoveFileEx does when another program holds the target open.
  if (IsOpen(to)) {
    throw platform::IoError(platform::kAccessDenied);
  }
  std::string bytes = std::move(files_.at(from));
  files_.erase(from);
  files_[to] = std::move(bytes);
}

void MemoryFileSystem::Count(std::string operation) {
  log_.push_back(std::move(operation));
  const auto planned = planned_failures_.find(OperationCount());
  if (planned != planned_failures_.end()) {
    const int code = planned->second;
    planned_failures_.erase(planned);
    throw platform::IoError(code);
  }
}

bool MemoryFileSystem::IsOpen(const std::string& name) const {
  const auto found = handles_.find(name);
  return found != handles_.end() && found->second.readers + found->second.writers > 0;
}

}  // namespace tests
