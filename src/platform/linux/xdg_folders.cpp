#include "platform/linux/xdg_folders.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "util/env.h"
#include "util/user_account.h"

namespace zarno {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const auto v = env_get(name);
  if (!v || v->empty() || (*v)[0] != '/') return std::nullopt;
  return std::filesystem::path(*v);
}

}  // namespace

std::optional<std::filesystem::path> XdgFolders::home() const { return home_dir(); }

std::optional<std::filesystem::path> XdgFolders::data_home() const {
  // Taken byte for byte: a folder the user named is never swapped for another one because its
  // name is not UTF-8 (start-up refuses such a path with its own message).
  if (const char* v = std::getenv("XDG_DATA_HOME"); v != nullptr && v[0] == '/')
    return std::filesystem::path(v);
  if (auto h = home()) return *h / ".local" / "share";
  return std::nullopt;
}

std::vector<std::filesystem::path> XdgFolders::data_dirs() const {
  std::vector<std::filesystem::path> dirs;
  if (const auto v = env_get("XDG_DATA_DIRS")) {
    size_t start = 0;
    while (start <= v->size()) {
      const size_t end = std::min(v->find(':', start), v->size());
      if (end > start && (*v)[start] == '/') dirs.emplace_back(v->substr(start, end - start));
      start = end + 1;
    }
  }
  if (dirs.empty()) dirs = {"/usr/local/share", "/usr/share"};
  return dirs;
}

std::optional<std::filesystem::path> XdgFolders::config_home() const {
  if (auto p = absolute_env("XDG_CONFIG_HOME")) return p;
  if (auto h = home()) return *h / ".config";
  return std::nullopt;
}

std::optional<std::filesystem::path> XdgFolders::cache_home() const {
  if (auto p = absolute_env("XDG_CACHE_HOME")) return p;
  if (auto h = home()) return *h / ".cache";
  return std::nullopt;
}

std::optional<std::filesystem::path> XdgFolders::runtime_dir() const {
  return absolute_env("XDG_RUNTIME_DIR");
}

std::optional<std::filesystem::path> XdgFolders::executable() const {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p;
}

}  // namespace zarno
