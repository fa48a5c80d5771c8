#include "util/user_account.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "util/env.h"

namespace zarno {

std::optional<std::filesystem::path> account_home_dir() {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr && result->pw_dir[0] == '/')
    return std::filesystem::path(result->pw_dir);
  return std::nullopt;
}

std::optional<std::filesystem::path> home_dir() {
  if (const auto h = env_get("HOME"); h && !h->empty() && (*h)[0] == '/')
    return std::filesystem::path(*h);
  return account_home_dir();
}

}  // namespace zarno
