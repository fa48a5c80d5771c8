// The cutoff instant of a retention clean-up: now minus a number of days, kept within the years
// 0001 to 9999 that the stored time texts can express.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "util/result.h"
#include "util/time_text.h"

namespace zarno::db {

struct Cutoff {
  std::chrono::sys_seconds seconds;
  uint32_t subsecond_nanos = 0;

  // The stored form of instants, "2024-01-15T10:30:00.5+00:00" style (to_rfc3339).
  std::string stored_text() const;
  // "%Y-%m-%dT%H:%M:%S" with three fraction digits and the letter Z: "2024-01-15T10:30:00.500Z".
  std::string millisecond_z_text() const;
};

// `now` minus `days` × 86,400 s. A negative count moves the cutoff into the future. Fails with
// "Retention period out of range" when the product overflows or the cutoff falls outside the
// years 0001 to 9999.
Result<Cutoff> retention_cutoff(UtcTime now, int64_t days);

}  // namespace zarno::db
