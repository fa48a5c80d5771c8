#include "db/retention.h"

#include <fmt/format.h>

namespace zarno::db {

using namespace std::chrono;

std::string Cutoff::stored_text() const { return to_rfc3339(seconds, subsecond_nanos); }

std::string Cutoff::millisecond_z_text() const {
  const auto day = floor<days>(seconds);
  const year_month_day ymd(day);
  const hh_mm_ss<std::chrono::seconds> hms(seconds - day);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", int(ymd.year()),
                     unsigned(ymd.month()), unsigned(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count(), subsecond_nanos / 1'000'000);
}

Result<Cutoff> retention_cutoff(UtcTime now, int64_t days_back) {
  const Error out_of_range{"Retention period out of range"};
  int64_t span = 0;
  if (__builtin_mul_overflow(days_back, int64_t{86'400}, &span)) return out_of_range;
  const auto now_seconds = floor<std::chrono::seconds>(now);
  int64_t cutoff = 0;
  if (__builtin_sub_overflow(now_seconds.time_since_epoch().count(), span, &cutoff)) {
    return out_of_range;
  }
  const int64_t first = sys_seconds(sys_days(year(1) / January / 1)).time_since_epoch().count();
  const int64_t end = sys_seconds(sys_days(year(10000) / January / 1)).time_since_epoch().count();
  if (cutoff < first || cutoff >= end) return out_of_range;
  return Cutoff{sys_seconds(std::chrono::seconds(cutoff)),
                static_cast<uint32_t>((now - now_seconds).count())};
}

}  // namespace zarno::db
