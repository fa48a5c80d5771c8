// Folders: where this user's files go by the XDG base-directory rules, and where the running
// program is. Each call reads them afresh; a folder that cannot be told is nothing. Thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace zarno::platform {

class Folders {
 public:
  virtual ~Folders() = default;
  // The home folder: $HOME when set and absolute, else the user database's.
  virtual std::optional<std::filesystem::path> home() const = 0;
  // The local application-data folder: $XDG_DATA_HOME when absolute (its bytes as they are, UTF-8
  // or not), else ~/.local/share.
  virtual std::optional<std::filesystem::path> data_home() const = 0;
  // The system's data folders (installed applications, icons): the absolute folders of
  // $XDG_DATA_DIRS in their order, else /usr/local/share and /usr/share. Never empty.
  virtual std::vector<std::filesystem::path> data_dirs() const = 0;
  // $XDG_CONFIG_HOME when absolute, else ~/.config.
  virtual std::optional<std::filesystem::path> config_home() const = 0;
  // $XDG_CACHE_HOME when absolute, else ~/.cache.
  virtual std::optional<std::filesystem::path> cache_home() const = 0;
  // $XDG_RUNTIME_DIR when absolute (owner-only by the XDG rules), else nothing.
  virtual std::optional<std::filesystem::path> runtime_dir() const = 0;
  // The running program's path, resolved.
  virtual std::optional<std::filesystem::path> executable() const = 0;
};

}  // namespace zarno::platform
