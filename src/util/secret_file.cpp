#include "util/secret_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/random.h>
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

// What stands at `name` in the folder `dir` may be replaced: nothing, or a regular file. A link,
// a folder or any other kind of entry is refused and left as it is. With `make_private`, the
// file is made owner-only before it is replaced, so no reader ever gets more: only a regular file
// this call opened itself is changed (the open follows no link, and the mode is set on what was
// opened).
Status check_existing(int dir, const std::string& name, const std::filesystem::path& path,
                      bool make_private) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return ok_status();
    return last_os_error();
  }
  const auto refuse = [&path](std::string_view what) -> Status {
    return Error{fmt::format("Not writing {}: it is {}", debug_quote_path(path), what)};
  };
  if (S_ISLNK(st.st_mode)) return refuse("a symbolic link");
  if (S_ISDIR(st.st_mode)) return refuse("a directory");
  if (!S_ISREG(st.st_mode)) return refuse("not a regular file");
  if (!make_private) return ok_status();
  // O_NONBLOCK: should the entry have been swapped for a FIFO since, the open does not wait.
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | kFlags));
  if (fd.get() < 0 && errno == EACCES) fd.reset(::openat(dir, name.c_str(), O_WRONLY | kFlags));
  if (fd.get() < 0) {
    if (errno == ENOENT) return ok_status();
    if (errno == ELOOP) return refuse("a symbolic link");
    // Neither readable nor writable (mode 0000 or the like): set the mode by name, which still
    // follows no link (the C library opens the entry itself and refuses a link).
    if (errno == EACCES && ::fchmodat(dir, name.c_str(), 0600, AT_SYMLINK_NOFOLLOW) == 0)
      return ok_status();
    return last_os_error();
  }
  if (::fstat(fd.get(), &st) != 0) return last_os_error();
  if (!S_ISREG(st.st_mode)) return refuse("not a regular file");
  if (::fchmod(fd.get(), 0600) != 0) return last_os_error();
  return ok_status();
}

// A name for the temporary file beside `name` that nobody can have guessed ahead.
std::string temporary_name(const std::string& name) {
  static std::atomic<unsigned> counter{0};
  uint64_t random = 0;
  if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random))
    random = static_cast<uint64_t>(::getpid()) << 32;
  return fmt::format(".{}.tmp-{}-{:016x}", name, counter.fetch_add(1), random);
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
  return replace_file(path, content, FileReplace{0600, false});
}

Status replace_file(const std::filesystem::path& path, std::string_view content, FileReplace how) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..")
    return Error{fmt::format("Not writing {}: it names no file", debug_quote_path(path))};
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  if (how.create_folders) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
      return Error{fmt::format("Cannot create {}: {}", debug_quote_path(folder), ec.message())};
  }
  // Everything below is done relative to the folder, so the entries it names are the ones checked.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return last_os_error();
  if (auto st = check_existing(dir.get(), name, path, (how.mode & 077) == 0); !st.ok()) return st;

  std::string temp;
  UniqueFd fd;
  for (int attempt = 0; attempt < 8 && fd.get() < 0; ++attempt) {
    temp = temporary_name(name);
    fd.reset(::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                      0600));
    if (fd.get() < 0 && errno != EEXIST) return last_os_error();
  }
  if (fd.get() < 0) return last_os_error();
  const auto fail = [&]() -> Status {
    const Error e = last_os_error();
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return e;
  };
  size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd.get(), content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail();
    }
    written += static_cast<size_t>(n);
  }
  // The creation mode is masked by the umask; set the bits exactly.
  if (::fchmod(fd.get(), static_cast<mode_t>(how.mode & 07777)) != 0) return fail();
  if (::fsync(fd.get()) != 0) return fail();
  if (fd.close() != 0) return fail();
  // A rename replaces whatever entry stands at the name, a link among them, and never what a
  // link points to.
  if (::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) != 0) return fail();
  // The rename itself is made durable by flushing the folder; a failure here loses nothing.
  ::fsync(dir.get());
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

Status remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Error{os_error_text(errno)};
  return ok_status();
}

}  // namespace zarno
