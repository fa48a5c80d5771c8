// The user's folders by the XDG base-directory rules, and the running executable.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace zarno {

// $HOME when set and absolute, else the password database's home folder.
std::optional<std::filesystem::path> home_dir();
// $XDG_DATA_HOME when absolute (its bytes as they are, UTF-8 or not), else ~/.local/share. The
// local application-data folder.
std::optional<std::filesystem::path> xdg_data_home();
// The absolute folders of $XDG_DATA_DIRS in their order, else /usr/local/share and /usr/share: the
// system's data folders (installed applications, icons).
std::vector<std::filesystem::path> xdg_data_dirs();
// $XDG_CONFIG_HOME when absolute, else ~/.config.
std::optional<std::filesystem::path> xdg_config_home();
// $XDG_CACHE_HOME when absolute, else ~/.cache.
std::optional<std::filesystem::path> xdg_cache_home();
// $XDG_RUNTIME_DIR when absolute (owner-only by the XDG rules), else nothing.
std::optional<std::filesystem::path> xdg_runtime_dir();
// The running program's path (/proc/self/exe resolved), or nothing.
std::optional<std::filesystem::path> executable_path();

}  // namespace zarno
