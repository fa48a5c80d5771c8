// This user's home folder, from the environment or the system's user database.
#pragma once

#include <filesystem>
#include <optional>

namespace zarno {

// The home folder the user database gives for this user (the real id), when it is an absolute
// path; nothing when the entry or its folder is missing.
std::optional<std::filesystem::path> account_home_dir();

// $HOME when set and absolute, else account_home_dir(). The stored login and key cache live here;
// everything else reaches the folders through platform::Folders.
std::optional<std::filesystem::path> home_dir();

}  // namespace zarno
