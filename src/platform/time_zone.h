// The system's time zone as an IANA zone name ("Europe/Berlin").
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "util/result.h"

namespace zarno::platform {

// The zone name from, in this order: TZ (a leading ":" dropped, a zoneinfo path reduced to the
// name after "zoneinfo/"), the first line of /etc/timezone, the target of the /etc/localtime link.
// Fails with "No system time zone is configured" when none of them names a zone. Read anew at
// every call. Thread-safe.
Result<std::string> time_zone_name();

// Replaces the source of time_zone_name() for the whole process (tests); an empty function
// restores the system's. Not to be called while other threads use time_zone_name().
void set_time_zone_source(std::function<Result<std::string>()> source);

// The look-up of time_zone_name() over the given TZ value and files, for tests.
Result<std::string> time_zone_name_from(const std::optional<std::string>& tz_variable,
                                        const std::filesystem::path& timezone_file,
                                        const std::filesystem::path& localtime_link);

}  // namespace zarno::platform
