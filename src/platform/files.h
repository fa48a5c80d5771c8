// Files: the file jobs start-up does itself before a library takes a file over: make the data
// folder, open the configuration and .env files for reading. (The database's own checks of its
// file, below this layer, are util/file_access's.) Thread-safe.
#pragma once

#include <filesystem>
#include <optional>

#include "util/file_access.h"
#include "util/result.h"

namespace zarno::platform {

class Files {
 public:
  virtual ~Files() = default;
  // Creates the folder `folder` and its missing parents (those with the usual modes); `folder`
  // itself is made owner-only (0700) when it is new. An existing folder is no error; a file or
  // any other entry in the way (at `folder` or among its parents) is, with the operating system's
  // text, e.g. "Not a directory (os error 20)".
  virtual Status create_private_folder(const std::filesystem::path& folder) const = 0;
  // The file at `path` opened for reading (see ReadFile: the open never waits on a FIFO or a
  // device), or nothing when it cannot be opened (`error`, when given, gets the errno value).
  virtual std::optional<ReadFile> open_for_reading(const std::filesystem::path& path,
                                                   int* error = nullptr) const = 0;
};

}  // namespace zarno::platform
