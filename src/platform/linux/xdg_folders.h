// The user's folders on Linux: the XDG base-directory variables, the home folder
// (util/user_account) and /proc/self/exe.
#pragma once

#include "platform/folders.h"

namespace zarno {

class XdgFolders final : public platform::Folders {
 public:
  std::optional<std::filesystem::path> home() const override;
  std::optional<std::filesystem::path> data_home() const override;
  std::vector<std::filesystem::path> data_dirs() const override;
  std::optional<std::filesystem::path> config_home() const override;
  std::optional<std::filesystem::path> cache_home() const override;
  std::optional<std::filesystem::path> runtime_dir() const override;
  std::optional<std::filesystem::path> executable() const override;
};

}  // namespace zarno
