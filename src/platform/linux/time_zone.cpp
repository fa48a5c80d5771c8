#include "platform/time_zone.h"

#include <fstream>
#include <string_view>
#include <system_error>

#include "util/env.h"
#include "util/utf8.h"

namespace zarno::platform {
namespace {

std::function<Result<std::string>()>& time_zone_source() {
  static std::function<Result<std::string>()> fn;
  return fn;
}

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

Result<std::string> time_zone_name() {
  if (const auto& fn = time_zone_source()) return fn();
  return time_zone_name_from(env_get("TZ"), "/etc/timezone", "/etc/localtime");
}

void set_time_zone_source(std::function<Result<std::string>()> fn) {
  time_zone_source() = std::move(fn);
}

}  // namespace zarno::platform
