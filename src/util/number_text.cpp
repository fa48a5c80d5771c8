#include "util/number_text.h"

namespace zarno {

Result<uint64_t> parse_u64_decimal(std::string_view text) {
  if (text.empty()) return Error{"cannot parse integer from empty string"};
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return Error{"invalid digit found in string"};
  uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return Error{"invalid digit found in string"};
    const auto digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return Error{"number too large to fit in target type"};
    value = value * 10 + digit;
  }
  return value;
}

Result<int32_t> parse_i32_decimal(std::string_view text) {
  if (text.empty()) return Error{"cannot parse integer from empty string"};
  std::string_view digits = text;
  const bool negative = digits.front() == '-';
  if (negative || digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return Error{"invalid digit found in string"};
  // Accumulated towards the sign, so INT32_MIN fits.
  int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return Error{"invalid digit found in string"};
    value = value * 10 + (negative ? -(c - '0') : (c - '0'));
    if (value > INT32_MAX) return Error{"number too large to fit in target type"};
    if (value < INT32_MIN) return Error{"number too small to fit in target type"};
  }
  return static_cast<int32_t>(value);
}

}  // namespace zarno
