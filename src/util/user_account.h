// This user's entry in the system's user database.
#pragma once

#include <filesystem>
#include <optional>

namespace zarno {

// The home folder the user database gives for this user (the real id), when it is an absolute
// path; nothing when the entry or its folder is missing.
std::optional<std::filesystem::path> account_home_dir();

}  // namespace zarno
