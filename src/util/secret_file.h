// Small files replaced whole: the ones that hold secrets (credentials, cached keys) owner-only, and
// the files the program puts into the desktop (its extension, application and autostart entries,
// KWin scripts) through the same writer, so that no planted link ever redirects a write.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "util/result.h"

namespace zarno {

// The process-wide mutex of one file path (the same object for every call with that path).
// Writers hold it around a read-modify-write so concurrent updates never lose one another.
std::mutex& file_lock(const std::filesystem::path& path);

// Replaces the file's content. The bytes go to a new owner-only (0600) temporary file in the same
// folder, which is flushed to disk and renamed over `path`; an existing file is first set to 0600.
// A crash or a full disk leaves either the old or the new content, never a mix or an empty file.
// A symbolic link, a folder or another entry that is no regular file at `path` is an error that
// leaves it (and what a link points to) as it was, e.g. Not writing "{path}": it is a directory.
// Other errors carry the operating system's text, e.g. "No space left on device (os error 28)".
Status write_secret_file(const std::filesystem::path& path, std::string_view content);

// How replace_file makes the new file.
struct FileReplace {
  // The new file's permission bits, set exactly (the umask does not apply).
  unsigned mode = 0600;
  // Creates the missing folders on the way, with the usual modes.
  bool create_folders = false;
};

// write_secret_file with the new file's mode from `how`: the bytes go to a temporary file of a
// fresh name, created exclusively and without following links in `path`'s folder, flushed and
// renamed over `path`. An existing file is first made owner-only only when `how.mode` is. A link,
// a folder or any other entry that is no regular file at `path` is refused as write_secret_file
// refuses it, e.g. Not writing "{path}": it is a symbolic link.
Status replace_file(const std::filesystem::path& path, std::string_view content,
                    FileReplace how = {});

// A file the desktop reads (an application or autostart entry, an extension's file): readable by
// all, as the desktop's own are, in folders made on the way.
inline constexpr FileReplace kDesktopFile{0644, true};

// Makes the file or folder `path` owner-only (`mode`, e.g. 0600 or 0700) when it exists, is not a
// link, belongs to this user and lets others in. True when its mode was changed; false when it
// was already private, is missing or is another user's; the system's text when chmod fails.
Result<bool> make_owner_only(const std::filesystem::path& path, unsigned mode);

// The whole file as bytes, or the operating system's error text
// (a missing file gives "No such file or directory (os error 2)"). The open never waits: a FIFO,
// a device or a folder at `path` (or where a link there points) is refused, e.g.
// Not reading "{path}": it is not a regular file.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// As read_file_bytes, and the content must be valid UTF-8
// ("stream did not contain valid UTF-8" otherwise).
Result<std::string> read_file_text(const std::filesystem::path& path);

// Removes the entry at `path` (a link itself, never what it points to). One that is already gone
// is no error; other failures carry the operating system's text.
Status remove_file(const std::filesystem::path& path);

// True when the file's attributes can be read (a dangling or unreadable entry counts as missing).
bool file_exists(const std::filesystem::path& path);

}  // namespace zarno
