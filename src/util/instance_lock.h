// InstanceLock: an exclusive advisory lock (flock) on a file, held for the life of the object, so
// that only one process at a time runs on one data folder. The lock ends with the process.
#pragma once

#include <filesystem>
#include <optional>

#include "util/result.h"

namespace zarno {

class InstanceLock {
 public:
  // Creates `path` owner-only when missing and locks it without waiting. Nothing when another
  // process holds the lock; the system's text when the file cannot be opened or locked.
  static Result<std::optional<InstanceLock>> try_acquire(const std::filesystem::path& path);

  InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  InstanceLock& operator=(InstanceLock&&) = delete;
  InstanceLock(const InstanceLock&) = delete;
  ~InstanceLock();

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace zarno
