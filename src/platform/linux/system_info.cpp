#include "platform/linux/system_info.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string_view>
#include <system_error>

#include "util/env.h"
#include "util/os_error.h"
#include "util/utf8.h"

namespace zarno::platform {
namespace {

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// "/usr/share/zoneinfo/Europe/Berlin" -> "Europe/Berlin"; other texts are returned unchanged.
std::string zone_from_path(std::string_view text) {
  constexpr std::string_view kMarker = "zoneinfo/";
  if (const auto at = text.rfind(kMarker); at != std::string_view::npos) {
    return std::string(text.substr(at + kMarker.size()));
  }
  return std::string(text);
}

std::optional<std::string> usable(std::string name) {
  if (name.empty() || !is_valid_utf8(name)) return std::nullopt;
  return name;
}

}  // namespace

Result<std::string> time_zone_name_from(const std::optional<std::string>& tz_variable,
                                        const std::filesystem::path& timezone_file,
                                        const std::filesystem::path& localtime_link) {
  if (tz_variable) {
    std::string_view tz = trim(*tz_variable);
    if (!tz.empty() && tz.front() == ':') tz.remove_prefix(1);
    if (auto name = usable(zone_from_path(tz))) return *name;
  }
  if (std::ifstream in(timezone_file); in) {
    std::string line;
    std::getline(in, line);
    if (auto name = usable(std::string(trim(line)))) return *name;
  }
  std::error_code ec;
  const auto target = std::filesystem::read_symlink(localtime_link, ec);
  if (!ec) {
    const std::string text = target.string();
    if (text.find("zoneinfo/") != std::string::npos) {
      if (auto name = usable(zone_from_path(text))) return *name;
    }
  }
  return Error{"No system time zone is configured"};
}

}  // namespace zarno::platform

namespace zarno {

Result<std::string> LinuxSystemInfo::host_name() const {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return Error{os_error_text(errno)};
  std::string name(buf);
  // Only the host part, as a DNS host name without domain.
  if (const auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  return utf8_lossy(name);
}

Result<std::string> LinuxSystemInfo::time_zone_name() const {
  return platform::time_zone_name_from(env_get("TZ"), "/etc/timezone", "/etc/localtime");
}

}  // namespace zarno
