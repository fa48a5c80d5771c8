// SystemInfo: the computer's host name and the system's time zone, as the operating system
// reports them now.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "util/result.h"

namespace zarno::platform {

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  // The host name without any domain part, as UTF-8 (ill-formed bytes become U+FFFD), or the
  // operating system's error text. Thread-safe.
  virtual Result<std::string> host_name() const = 0;
  // The zone name as an IANA name ("Europe/Berlin"), read anew at every call (see
  // time_zone_name_from), or "No system time zone is configured". Thread-safe.
  virtual Result<std::string> time_zone_name() const = 0;
};

// The zone name from, in this order: TZ (a leading ":" dropped, a zoneinfo path reduced to the
// name after "zoneinfo/"), the first line of `timezone_file`, the target of the `localtime_link`
// link. Fails with "No system time zone is configured" when none of them names a zone.
Result<std::string> time_zone_name_from(const std::optional<std::string>& tz_variable,
                                        const std::filesystem::path& timezone_file,
                                        const std::filesystem::path& localtime_link);

}  // namespace zarno::platform
