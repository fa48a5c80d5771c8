#include "util/time_text.h"

#include <fmt/format.h>

#include <cctype>
#include <cstdint>

namespace zarno {
namespace {

using namespace std::chrono;

std::string year_text(int y) {
  if (y >= 0 && y <= 9999) return fmt::format("{:04}", y);
  return fmt::format("{:+05}", y);
}

bool read_digits(std::string_view s, size_t pos, size_t count, int& out) {
  if (pos + count > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

std::string to_rfc3339(sys_seconds t, uint32_t subsecond_nanos) {
  const auto day = floor<days>(t);
  const year_month_day ymd(day);
  const hh_mm_ss<seconds> hms(t - day);
  std::string text = fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}", year_text(int(ymd.year())),
                                 unsigned(ymd.month()), unsigned(ymd.day()), hms.hours().count(),
                                 hms.minutes().count(), hms.seconds().count());
  const uint32_t ns = subsecond_nanos;
  if (ns != 0) {
    if (ns % 1'000'000 == 0) {
      text += fmt::format(".{:03}", ns / 1'000'000);
    } else if (ns % 1'000 == 0) {
      text += fmt::format(".{:06}", ns / 1'000);
    } else {
      text += fmt::format(".{:09}", ns);
    }
  }
  text += "+00:00";
  return text;
}

std::string to_rfc3339(UtcTime t) {
  const auto whole = floor<seconds>(t);
  return to_rfc3339(whole, static_cast<uint32_t>((t - whole).count()));
}

std::optional<UtcTime> parse_rfc3339(std::string_view s) {
  int y, mo, d, h, mi, sec;
  if (!read_digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !read_digits(s, 5, 2, mo) ||
      s[7] != '-' || !read_digits(s, 8, 2, d))
    return std::nullopt;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  if (!read_digits(s, 11, 2, h) || s[13] != ':' || !read_digits(s, 14, 2, mi) || s[16] != ':' ||
      !read_digits(s, 17, 2, sec))
    return std::nullopt;
  size_t pos = 19;
  int64_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t digits = 0;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
      if (digits < 9) nanos = nanos * 10 + (s[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0) return std::nullopt;
    for (size_t i = digits; i < 9; ++i) nanos *= 10;
  }
  if (pos >= s.size()) return std::nullopt;
  int offset_minutes = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int oh, om;
    if (!read_digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !read_digits(s, pos + 4, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    offset_minutes = (oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  const year_month_day ymd{year(y), month(unsigned(mo)), day(unsigned(d))};
  // A leap second (60) is accepted as the last second of its minute plus one, as RFC 3339 allows.
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 60) return std::nullopt;
  // Whole seconds first: they hold every year of four digits, where UtcTime's 64 bits of
  // nanoseconds end in 1677 and 2262. An instant outside those is refused, not wrapped.
  const sys_seconds whole =
      sys_days(ymd) + hours(h) + minutes(mi) + seconds(sec) - minutes(offset_minutes);
  const nanoseconds part(nanos);
  const sys_seconds first = ceil<seconds>(UtcTime::min());
  const sys_seconds last = floor<seconds>(UtcTime::max());
  if (whole >= first && whole <= last) {
    const UtcTime base = time_point_cast<nanoseconds>(whole);
    if (whole < last || part <= UtcTime::max() - base) return base + part;
  } else if (whole == first - seconds(1)) {
    // The second before the first whole one: held from its last fraction on.
    const UtcTime base = time_point_cast<nanoseconds>(first);
    const nanoseconds back = seconds(1) - part;
    if (back <= base - UtcTime::min()) return base - back;
  }
  return std::nullopt;
}

std::string to_date_text(sys_days day) {
  const year_month_day ymd(day);
  return fmt::format("{}-{:02}-{:02}", year_text(int(ymd.year())), unsigned(ymd.month()),
                     unsigned(ymd.day()));
}

std::string to_date_text(UtcTime t) { return to_date_text(floor<days>(t)); }

std::optional<sys_days> parse_date_text(std::string_view s) {
  int y, m, d;
  if (s.size() != 10 || !read_digits(s, 0, 4, y) || s[4] != '-' || !read_digits(s, 5, 2, m) ||
      s[7] != '-' || !read_digits(s, 8, 2, d))
    return std::nullopt;
  const year_month_day ymd{year(y), month(unsigned(m)), day(unsigned(d))};
  if (!ymd.ok()) return std::nullopt;
  return sys_days(ymd);
}

}  // namespace zarno
