// The few direct file jobs the database does before SQLite takes its file over: make a missing file
// owner-only, read a file's bytes at an offset, is the mount read-only, may this user add files to
// a folder. (Start-up reaches files through platform::Files, which opens them with ReadFile too.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "util/unique_fd.h"

namespace zarno {

// Creates `path` as an empty owner-only (0600) file when nothing stands there; an existing entry
// is left as it is. Any failure is silent: the caller's own open of the file reports it.
void create_private_file_if_missing(const std::filesystem::path& path);

// True when `path` is on a file system mounted read-only (false when that cannot be told).
bool on_read_only_mount(const std::filesystem::path& path);

// The bytes this user may still write on the file system holding `path`; nothing when it cannot
// be told.
std::optional<uint64_t> free_bytes_at(const std::filesystem::path& path);

// True when this user (by the effective ids) may create and remove entries in `folder`.
bool may_create_files_in(const std::filesystem::path& folder);

// What the opened file is, read from the file itself (not from its name).
struct FileFacts {
  bool regular = false;        // a regular file (not a folder, FIFO, device or socket)
  bool foreign_owner = false;  // owned by neither this user (the effective id) nor root
  unsigned mode = 0;           // the permission bits (07777)
  uint64_t size = 0;           // in bytes
};

// A file opened for reading. The open never waits on a FIFO or a device, and never makes a
// terminal the program's own.
class ReadFile {
 public:
  // The file at `path`, or nothing when it cannot be opened (`error`, when given, gets the errno
  // value).
  static std::optional<ReadFile> open(const std::filesystem::path& path, int* error = nullptr);

  // The file's kind, owner, mode and size, or nothing when they cannot be read.
  std::optional<FileFacts> facts() const;

  // Reads exactly `n` bytes at `offset` into `into`; false on an error or a short read.
  bool read_at(uint64_t offset, unsigned char* into, size_t n) const;

  // Appends the rest of the file to `out`: 0, or the errno value of the failed read (a folder
  // gives EISDIR).
  int read_rest(std::string& out) const;

 private:
  explicit ReadFile(int fd) : fd_(fd) {}
  UniqueFd fd_;
};

}  // namespace zarno
