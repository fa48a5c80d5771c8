// FakeFolders: the user's folders as a test names them, none by default. Set them before the
// object is shared; reads are then thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/folders.h"

namespace zarno {

class FakeFolders final : public platform::Folders {
 public:
  struct Paths {
    std::optional<std::filesystem::path> home = std::nullopt;
    std::optional<std::filesystem::path> data_home = std::nullopt;
    std::vector<std::filesystem::path> data_dirs = {};
    std::optional<std::filesystem::path> config_home = std::nullopt;
    std::optional<std::filesystem::path> cache_home = std::nullopt;
    std::optional<std::filesystem::path> runtime_dir = std::nullopt;
    std::optional<std::filesystem::path> executable = std::nullopt;
  };

  FakeFolders() = default;
  explicit FakeFolders(Paths paths) : paths_(std::move(paths)) {}

  Paths& paths() { return paths_; }

  std::optional<std::filesystem::path> home() const override { return paths_.home; }
  std::optional<std::filesystem::path> data_home() const override { return paths_.data_home; }
  std::vector<std::filesystem::path> data_dirs() const override { return paths_.data_dirs; }
  std::optional<std::filesystem::path> config_home() const override { return paths_.config_home; }
  std::optional<std::filesystem::path> cache_home() const override { return paths_.cache_home; }
  std::optional<std::filesystem::path> runtime_dir() const override { return paths_.runtime_dir; }
  std::optional<std::filesystem::path> executable() const override { return paths_.executable; }

 private:
  Paths paths_;
};

}  // namespace zarno
