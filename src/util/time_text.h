// Time texts. Instants are written as RFC 3339 UTC with the offset "+00:00" (never "Z") and a
// fraction of 3, 6 or 9 digits only when the sub-second part is not zero; dates are "%Y-%m-%d".
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zarno {

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// "2024-01-15T10:30:00+00:00", "2024-01-15T10:30:00.120+00:00",
// "2024-01-15T10:30:00.123456700+00:00", "2024-01-15T10:30:00.000000001+00:00".
std::string to_rfc3339(UtcTime t);
// The same form for an instant given as whole seconds and a sub-second part in nanoseconds
// (below 1,000,000,000). It reaches the years 0000 to 9999 that UtcTime cannot hold.
std::string to_rfc3339(std::chrono::sys_seconds seconds, uint32_t subsecond_nanos);

// Reads an RFC 3339 instant with any offset ("Z", "z", "+hh:mm", "-hh:mm"), a date-time separator
// of "T", "t" or a blank, and a fraction of 1 to 9 or more digits (digits past the ninth are
// dropped). Returns nothing for any other text, and for an instant UtcTime cannot hold (before
// 1677-09-21T00:12:43.145224192Z or after 2262-04-11T23:47:16.854775807Z).
std::optional<UtcTime> parse_rfc3339(std::string_view text);

// "%Y-%m-%d" of the UTC day holding `t`.
std::string to_date_text(UtcTime t);
// A "%Y-%m-%d" text (four-digit year, two-digit month and day, a real calendar day), or nothing.
std::optional<std::chrono::sys_days> parse_date_text(std::string_view text);
std::string to_date_text(std::chrono::sys_days day);

}  // namespace zarno
