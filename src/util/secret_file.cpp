#include "util/secret_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "util/debug_quote.h"
#include "util/os_error.h"
#include "util/unique_fd.h"
#include "util/utf8.h"

namespace zarno {
namespace {

Error last_os_error() { return Error{os_error_text(errno)}; }

// Makes the file now at `path` owner-only before it is replaced, so no reader ever gets more; a
// missing file is fine. Only a regular file this call opened itself is changed: the open follows
// no link, and the mode is set on what was opened. A link, a folder or any other kind of entry is
// refused and left as it is.
Status restrict_existing(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return ok_status();
    return last_os_error();
  }
  const auto refuse = [&path](std::string_view what) -> Status {
    return Error{fmt::format("Not writing {}: it is {}", debug_quote_path(path), what)};
  };
  if (S_ISLNK(st.st_mode)) return refuse("a symbolic link");
  if (S_ISDIR(st.st_mode)) return refuse("a directory");
  if (!S_ISREG(st.st_mode)) return refuse("not a regular file");
  // O_NONBLOCK: should the entry have been swapped for a FIFO since, the open does not wait.
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | kFlags));
  if (fd.get() < 0 && errno == EACCES) fd.reset(::open(path.c_str(), O_WRONLY | kFlags));
  if (fd.get() < 0) {
    if (errno == ENOENT) return ok_status();
    if (errno == ELOOP) return refuse("a symbolic link");
    // Neither readable nor writable (mode 0000 or the like): set the mode by name, which still
    // follows no link (the C library opens the entry itself and refuses a link).
    if (errno == EACCES && ::fchmodat(AT_FDCWD, path.c_str(), 0600, AT_SYMLINK_NOFOLLOW) == 0)
      return ok_status();
    return last_os_error();
  }
  if (::fstat(fd.get(), &st) != 0) return last_os_error();
  if (!S_ISREG(st.st_mode)) return refuse("not a regular file");
  if (::fchmod(fd.get(), 0600) != 0) return last_os_error();
  return ok_status();
}

}  // namespace

std::mutex& file_lock(const std::filesystem::path& path) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::unique_ptr<std::mutex>> registry;
  std::lock_guard guard(registry_mutex);
  auto& slot = registry[path.lexically_normal().string()];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

bool file_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

Result<bool> make_owner_only(const std::filesystem::path& path, unsigned mode) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    return last_os_error();
  }
  if (S_ISLNK(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 077) == 0) return false;
  if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) return last_os_error();
  return true;
}

Status write_secret_file(const std::filesystem::path& path, std::string_view content) {
  static std::atomic<unsigned> counter{0};
  if (auto st = restrict_existing(path); !st.ok()) return st;

  const std::filesystem::path temp =
      path.parent_path() /
      fmt::format(".{}.tmp-{}-{}", path.filename().string(), ::getpid(), counter.fetch_add(1));
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return last_os_error();
  const auto fail = [&temp]() -> Status {
    const Error e = last_os_error();
    ::unlink(temp.c_str());
    return e;
  };
  // The creation mode is masked by the umask; set the bits exactly.
  if (::fchmod(fd.get(), 0600) != 0) return fail();
  size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd.get(), content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail();
    }
    written += static_cast<size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return fail();
  if (fd.close() != 0) return fail();
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail();
  // The rename itself is made durable by flushing the folder; a failure here loses nothing.
  const std::filesystem::path dir = path.parent_path().empty() ? "." : path.parent_path();
  UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() >= 0) ::fsync(dir_fd.get());
  return ok_status();
}

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  // O_NONBLOCK: a FIFO put at the path does not hold the open until a writer comes.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return last_os_error();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return last_os_error();
  if (S_ISDIR(st.st_mode)) {
    return Error{fmt::format("Not reading {}: it is a directory", debug_quote_path(path))};
  }
  if (!S_ISREG(st.st_mode)) {
    return Error{fmt::format("Not reading {}: it is not a regular file", debug_quote_path(path))};
  }
  std::string out;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

Result<std::string> read_file_text(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes.ok()) return bytes;
  if (!is_valid_utf8(*bytes)) return Error{"stream did not contain valid UTF-8"};
  return bytes;
}

}  // namespace zarno
