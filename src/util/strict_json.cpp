#include "util/strict_json.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "util/debug_quote.h"
#include "util/utf8.h"

namespace zarno::strict_json {
namespace {

constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kExpectedColon = "expected `:`";
constexpr const char* kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr const char* kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr const char* kExpectedIdent = "expected ident";
constexpr const char* kExpectedValue = "expected value";
constexpr const char* kInvalidEscape = "invalid escape";
constexpr const char* kInvalidNumber = "invalid number";
constexpr const char* kNumberOutOfRange = "number out of range";
constexpr const char* kInvalidCodePoint = "invalid unicode code point";
constexpr const char* kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* kKeyMustBeString = "key must be a string";
constexpr const char* kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr const char* kTrailingComma = "trailing comma";
constexpr const char* kTrailingCharacters = "trailing characters";
constexpr const char* kUnexpectedEndOfHexEscape = "unexpected end of hex escape";

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// True when a * 10 + digit would exceed max.
template <typename T>
bool overflows(T a, T digit, T max) {
  return a >= max / 10 && (a > max / 10 || digit > max % 10);
}

// Two's-complement arithmetic on 32-bit exponents, without undefined behaviour.
std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
  const std::int64_t r = std::int64_t{a} + b;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(r, INT32_MIN, INT32_MAX));
}

void push_utf8(std::uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

ReadError custom(std::string message) { return ReadError{std::move(message), 0, 0}; }

std::string invalid_type(std::string_view unexpected, std::string_view expecting) {
  return fmt::format("invalid type: {}, expected {}", unexpected, expecting);
}

}  // namespace

std::string ReadError::display() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

std::string ReadError::diagnostic() const {
  return fmt::format("Error({}, line: {}, column: {})", debug_quote(message), line, column);
}

std::string shortest_float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  std::string out = std::signbit(value) ? "-" : "";
  if (value == 0) return out + "0.0";
  // Shortest round-trip digits in scientific form: d[.ddd]e±XX.
  char buf[64];
  const auto r =
      std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  const size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos))
    if (c != '.') digits += c;
  int sci_exponent = 0;
  std::from_chars(sci.data() + e_pos + (sci[e_pos + 1] == '+' ? 2 : 1), sci.data() + sci.size(),
                  sci_exponent);
  const int length = static_cast<int>(digits.size());
  const int kk = sci_exponent + 1;  // 10^(kk-1) <= value < 10^kk
  const int k = kk - length;        // value = digits * 10^k
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<size_t>(kk - length), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += digits;
  } else if (length == 1) {
    out += fmt::format("{}e{}", digits, kk - 1);
  } else {
    out += fmt::format("{}.{}e{}", digits[0], digits.substr(1), kk - 1);
  }
  return out;
}

// A number as the reader classifies it: non-negative integers, negative integers, and the rest.
struct Reader::Number {
  enum class Kind { kUnsigned, kSigned, kFloat } kind = Kind::kUnsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  std::string_view text;  // the number as written, sign included

  std::string describe() const {
    switch (kind) {
      case Kind::kUnsigned:
        return fmt::format("integer `{}`", u);
      case Kind::kSigned:
        return fmt::format("integer `{}`", i);
      case Kind::kFloat:
        break;
    }
    return fmt::format("floating point `{}`", shortest_float_text(f));
  }

  // The error for a number that is not a value of the integer type: a type error for a
  // floating-point number, a value error for an integer out of range.
  std::string not_a(std::string_view type_name) const {
    if (kind == Kind::kFloat) return invalid_type(describe(), type_name);
    return fmt::format("invalid value: {}, expected {}", describe(), type_name);
  }

  // The nearest double.
  double as_double() const {
    switch (kind) {
      case Kind::kUnsigned:
        return static_cast<double>(u);
      case Kind::kSigned:
        return static_cast<double>(i);
      case Kind::kFloat:
        break;
    }
    return f;
  }
};

int Reader::peek() const {
  return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1;
}

int Reader::peek_or_null() const {
  const int c = peek();
  return c < 0 ? 0 : c;
}

int Reader::next() {
  const int c = peek();
  if (c >= 0) ++pos_;
  return c;
}

int Reader::skip_whitespace() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
    ++pos_;
  }
  return peek();
}

ReadError Reader::error_at(std::size_t index, std::string message) const {
  const std::string_view before = text_.substr(0, index);
  const size_t last_newline = before.rfind('\n');
  const size_t start_of_line = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  const auto lines = static_cast<size_t>(std::count(
      before.begin(), before.begin() + static_cast<std::ptrdiff_t>(start_of_line), '\n'));
  return ReadError{std::move(message), 1 + lines, index - start_of_line};
}

ReadError Reader::peek_error(std::string message) const {
  return error_at(std::min(text_.size(), pos_ + 1), std::move(message));
}

Outcome Reader::fix_position(Outcome outcome) const {
  if (outcome && outcome->line == 0) {
    const ReadError here = error(std::string());
    outcome->line = here.line;
    outcome->column = here.column;
  }
  return outcome;
}

Outcome Reader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    const int c = next();
    if (c < 0) return error(kEofValue);
    if (c != static_cast<unsigned char>(expected)) return error(kExpectedIdent);
  }
  return std::nullopt;
}

// Strings: the opening quote is already consumed.

Outcome Reader::parse_str(std::string& out) {
  std::string scratch;
  size_t start = pos_;
  for (;;) {
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    if (pos_ == text_.size()) return error(kEofString);
    const char c = text_[pos_];
    if (c == '"') {
      scratch.append(text_.substr(start, pos_ - start));
      ++pos_;
      if (!is_valid_utf8(scratch)) return error(kInvalidCodePoint);
      out = std::move(scratch);
      return std::nullopt;
    }
    if (c == '\\') {
      scratch.append(text_.substr(start, pos_ - start));
      ++pos_;
      if (auto e = parse_escape(scratch)) return e;
      start = pos_;
      continue;
    }
    ++pos_;
    return error(kControlCharacter);
  }
}

Outcome Reader::parse_escape(std::string& out) {
  const int c = next();
  switch (c) {
    case -1:
      return error(kEofString);
    case '"':
      out += '"';
      break;
    case '\\':
      out += '\\';
      break;
    case '/':
      out += '/';
      break;
    case 'b':
      out += '\b';
      break;
    case 'f':
      out += '\f';
      break;
    case 'n':
      out += '\n';
      break;
    case 'r':
      out += '\r';
      break;
    case 't':
      out += '\t';
      break;
    case 'u':
      return parse_unicode_escape(out);
    default:
      return error(kInvalidEscape);
  }
  return std::nullopt;
}

Outcome Reader::parse_unicode_escape(std::string& out) {
  std::uint16_t n1 = 0;
  if (auto e = decode_hex_escape(n1)) return e;
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return error(kLoneSurrogate);
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    push_utf8(n1, out);
    return std::nullopt;
  }
  // A leading surrogate must be followed by an escaped trailing one.
  for (char expected : {'\\', 'u'}) {
    const int c = peek();
    if (c < 0) return error(kEofString);
    ++pos_;
    if (c != expected) return error(kUnexpectedEndOfHexEscape);
  }
  std::uint16_t n2 = 0;
  if (auto e = decode_hex_escape(n2)) return e;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return error(kLoneSurrogate);
  push_utf8(((std::uint32_t{n1} - 0xD800) << 10 | (std::uint32_t{n2} - 0xDC00)) + 0x10000, out);
  return std::nullopt;
}

Outcome Reader::decode_hex_escape(std::uint16_t& out) {
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    return error(kEofString);
  }
  unsigned value = 0;
  bool valid = true;
  for (size_t k = 0; k < 4; ++k) {
    const int h = hex_value(text_[pos_ + k]);
    valid = valid && h >= 0;
    value = (value << 4) | static_cast<unsigned>(h & 0xF);
  }
  pos_ += 4;
  if (!valid) return error(kInvalidEscape);
  out = static_cast<std::uint16_t>(value);
  return std::nullopt;
}

Outcome Reader::skip_str() {
  for (;;) {
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    if (pos_ == text_.size()) return error(kEofString);
    const char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return std::nullopt;
    }
    if (c != '\\') return error(kControlCharacter);
    ++pos_;
    if (auto e = skip_escape()) return e;
  }
}

Outcome Reader::skip_escape() {
  const int c = next();
  switch (c) {
    case -1:
      return error(kEofString);
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      return std::nullopt;
    case 'u': {
      std::uint16_t ignored = 0;
      return decode_hex_escape(ignored);
    }
    default:
      return error(kInvalidEscape);
  }
}

// Numbers: a minus sign, when there is one, is already consumed.

Outcome Reader::parse_integer(bool positive, Number& out) {
  number_start_ = positive ? pos_ : pos_ - 1;
  auto outcome = parse_integer_digits(positive, out);
  if (!outcome) out.text = text_.substr(number_start_, pos_ - number_start_);
  return outcome;
}

Outcome Reader::parse_integer_digits(bool positive, Number& out) {
  const int c = next();
  if (c < 0) return error(kEofValue);
  if (c == '0') {
    if (is_digit(peek_or_null())) return peek_error(kInvalidNumber);
    return parse_number(positive, 0, out);
  }
  if (c < '1' || c > '9') return error(kInvalidNumber);
  auto significand = static_cast<std::uint64_t>(c - '0');
  for (;;) {
    const int d = peek_or_null();
    if (!is_digit(d)) return parse_number(positive, significand, out);
    const auto digit = static_cast<std::uint64_t>(d - '0');
    if (overflows<std::uint64_t>(significand, digit, UINT64_MAX)) {
      out.kind = Number::Kind::kFloat;
      return parse_long_integer(positive, significand, out.f);
    }
    ++pos_;
    significand = significand * 10 + digit;
  }
}

Outcome Reader::parse_number(bool positive, std::uint64_t significand, Number& out) {
  const int c = peek_or_null();
  if (c == '.') {
    out.kind = Number::Kind::kFloat;
    return parse_decimal(positive, significand, 0, out.f);
  }
  if (c == 'e' || c == 'E') {
    out.kind = Number::Kind::kFloat;
    return parse_exponent(positive, significand, 0, out.f);
  }
  if (positive) {
    out.kind = Number::Kind::kUnsigned;
    out.u = significand;
    return std::nullopt;
  }
  const auto negated = static_cast<std::int64_t>(~significand + 1);
  if (negated >= 0) {  // -0, and magnitudes beyond the 64-bit signed range
    out.kind = Number::Kind::kFloat;
    out.f = -static_cast<double>(significand);
  } else {
    out.kind = Number::Kind::kSigned;
    out.i = negated;
  }
  return std::nullopt;
}

Outcome Reader::parse_decimal(bool positive, std::uint64_t significand,
                              std::int32_t exponent_before, double& out) {
  ++pos_;  // '.'
  std::int32_t exponent_after = 0;
  while (is_digit(peek_or_null())) {
    const auto digit = static_cast<std::uint64_t>(peek_or_null() - '0');
    if (overflows<std::uint64_t>(significand, digit, UINT64_MAX))
      return parse_decimal_overflow(positive, significand,
                                    wrapping_add(exponent_before, exponent_after), out);
    ++pos_;
    significand = significand * 10 + digit;
    exponent_after = wrapping_add(exponent_after, -1);
  }
  if (exponent_after == 0) return peek_error(peek() >= 0 ? kInvalidNumber : kEofValue);
  const std::int32_t exponent = wrapping_add(exponent_before, exponent_after);
  const int c = peek_or_null();
  if (c == 'e' || c == 'E') return parse_exponent(positive, significand, exponent, out);
  return f64_from_parts(positive, exponent, out);
}

Outcome Reader::parse_decimal_overflow(bool positive, std::uint64_t significand,
                                       std::int32_t exponent, double& out) {
  while (is_digit(peek_or_null())) ++pos_;
  const int c = peek_or_null();
  if (c == 'e' || c == 'E') return parse_exponent(positive, significand, exponent, out);
  return f64_from_parts(positive, exponent, out);
}

Outcome Reader::parse_exponent(bool positive, std::uint64_t significand,
                               std::int32_t starting_exponent, double& out) {
  ++pos_;  // 'e' or 'E'
  bool positive_exponent = true;
  if (peek_or_null() == '+') {
    ++pos_;
  } else if (peek_or_null() == '-') {
    ++pos_;
    positive_exponent = false;
  }
  const int first = next();
  if (first < 0) return error(kEofValue);
  if (!is_digit(first)) return error(kInvalidNumber);
  std::int32_t exponent = first - '0';
  while (is_digit(peek_or_null())) {
    const std::int32_t digit = peek_or_null() - '0';
    ++pos_;
    if (overflows<std::int32_t>(exponent, digit, INT32_MAX)) {
      // Beyond any representable exponent: zero, or out of range upwards.
      if (significand != 0 && positive_exponent) return error(kNumberOutOfRange);
      while (is_digit(peek_or_null())) ++pos_;
      out = positive ? 0.0 : -0.0;
      return std::nullopt;
    }
    exponent = exponent * 10 + digit;
  }
  const std::int32_t final_exponent = positive_exponent
                                          ? saturating_add(starting_exponent, exponent)
                                          : saturating_add(starting_exponent, -exponent);
  return f64_from_parts(positive, final_exponent, out);
}

Outcome Reader::parse_long_integer(bool positive, std::uint64_t significand, double& out) {
  std::int32_t exponent = 0;
  for (;;) {
    const int c = peek_or_null();
    if (is_digit(c)) {
      ++pos_;
      exponent = wrapping_add(exponent, 1);
    } else if (c == '.') {
      return parse_decimal(positive, significand, exponent, out);
    } else if (c == 'e' || c == 'E') {
      return parse_exponent(positive, significand, exponent, out);
    } else {
      return f64_from_parts(positive, exponent, out);
    }
  }
}

// The number's text is validated by now; from_chars gives its correctly rounded value. The
// exponent tells an out-of-range magnitude above from one below: `significand` * 10^`exponent`
// with a non-zero significand of at most 20 digits exceeds the range only when `exponent` > 0.
Outcome Reader::f64_from_parts(bool positive, std::int32_t exponent, double& out) {
  const std::string_view token = text_.substr(number_start_, pos_ - number_start_);
  double f = 0;
  const auto r = std::from_chars(token.data(), token.data() + token.size(), f);
  if (r.ec == std::errc::result_out_of_range) {
    if (exponent > 0) return error(kNumberOutOfRange);
    f = positive ? 0.0 : -0.0;
  }
  out = f;
  return std::nullopt;
}

Outcome Reader::skip_number() {
  const int c = next();
  if (c == '0') {
    if (is_digit(peek_or_null())) return peek_error(kInvalidNumber);
  } else if (c >= '1' && c <= '9') {
    while (is_digit(peek_or_null())) ++pos_;
  } else {
    return error(kInvalidNumber);
  }
  if (peek_or_null() == '.') {
    ++pos_;
    bool any_digit = false;
    while (is_digit(peek_or_null())) {
      ++pos_;
      any_digit = true;
    }
    if (!any_digit) return peek_error(kInvalidNumber);
  }
  if (peek_or_null() == 'e' || peek_or_null() == 'E') {
    ++pos_;
    if (peek_or_null() == '+' || peek_or_null() == '-') ++pos_;
    if (!is_digit(next())) return error(kInvalidNumber);
    while (is_digit(peek_or_null())) ++pos_;
  }
  return std::nullopt;
}

// The type error for the value that starts here, read as far as needed to describe it.
Outcome Reader::invalid_type_here(std::string_view expecting) {
  std::string unexpected;
  switch (peek_or_null()) {
    case 'n':
      ++pos_;
      if (auto e = parse_ident("ull")) return e;
      unexpected = "null";
      break;
    case 't':
      ++pos_;
      if (auto e = parse_ident("rue")) return e;
      unexpected = "boolean `true`";
      break;
    case 'f':
      ++pos_;
      if (auto e = parse_ident("alse")) return e;
      unexpected = "boolean `false`";
      break;
    case '-': {
      ++pos_;
      Number n;
      if (auto e = parse_integer(false, n)) return e;
      unexpected = n.describe();
      break;
    }
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
      Number n;
      if (auto e = parse_integer(true, n)) return e;
      unexpected = n.describe();
      break;
    }
    case '"': {
      ++pos_;
      std::string s;
      if (auto e = parse_str(s)) return e;
      unexpected = "string " + debug_quote(s);
      break;
    }
    case '[':
      unexpected = "sequence";
      break;
    case '{':
      unexpected = "map";
      break;
    default:
      return peek_error(kExpectedValue);
  }
  return fix_position(custom(invalid_type(unexpected, expecting)));
}

Outcome Reader::read_bool(bool& out) {
  const int c = skip_whitespace();
  if (c < 0) return peek_error(kEofValue);
  if (c == 't' || c == 'f') {
    ++pos_;
    if (auto e = parse_ident(c == 't' ? "rue" : "alse")) return e;
    out = c == 't';
    return std::nullopt;
  }
  return invalid_type_here("a boolean");
}

Outcome Reader::read_string(std::string& out) {
  const int c = skip_whitespace();
  if (c < 0) return peek_error(kEofValue);
  if (c != '"') return invalid_type_here("a string");
  ++pos_;
  return parse_str(out);
}

Outcome Reader::read_optional_string(std::optional<std::string>& out) {
  if (skip_whitespace() == 'n') {
    ++pos_;
    if (auto e = parse_ident("ull")) return e;
    out.reset();
    return std::nullopt;
  }
  std::string text;
  if (auto e = read_string(text)) return e;
  out = std::move(text);
  return std::nullopt;
}

Outcome Reader::read_number(std::string_view expecting, Number& out) {
  const int c = skip_whitespace();
  if (c < 0) return peek_error(kEofValue);
  if (c == '-') {
    ++pos_;
    return parse_integer(false, out);
  }
  if (is_digit(c)) return parse_integer(true, out);
  return invalid_type_here(expecting);
}

Outcome Reader::read_unsigned(std::uint64_t max, std::string_view type_name, std::uint64_t& out) {
  Number n;
  if (auto e = read_number(type_name, n)) return e;
  if (n.kind == Number::Kind::kUnsigned && n.u <= max) {
    out = n.u;
    return std::nullopt;
  }
  return fix_position(custom(n.not_a(type_name)));
}

Outcome Reader::read_signed(std::int64_t min, std::int64_t max, std::string_view type_name,
                            std::int64_t& out) {
  Number n;
  if (auto e = read_number(type_name, n)) return e;
  if (n.kind == Number::Kind::kUnsigned && n.u <= static_cast<std::uint64_t>(max)) {
    out = static_cast<std::int64_t>(n.u);
    return std::nullopt;
  }
  if (n.kind == Number::Kind::kSigned && n.i >= min && n.i <= max) {
    out = n.i;
    return std::nullopt;
  }
  return fix_position(custom(n.not_a(type_name)));
}

Outcome Reader::read_usize(std::size_t& out) {
  std::uint64_t v = 0;
  if (auto e = read_unsigned(std::numeric_limits<std::size_t>::max(), "usize", v)) return e;
  out = static_cast<std::size_t>(v);
  return std::nullopt;
}

Outcome Reader::read_u8(std::uint8_t& out) {
  std::uint64_t v = 0;
  if (auto e = read_unsigned(UINT8_MAX, "u8", v)) return e;
  out = static_cast<std::uint8_t>(v);
  return std::nullopt;
}

Outcome Reader::read_i32(std::int32_t& out) {
  std::int64_t v = 0;
  if (auto e = read_signed(INT32_MIN, INT32_MAX, "i32", v)) return e;
  out = static_cast<std::int32_t>(v);
  return std::nullopt;
}

Outcome Reader::read_f64(double& out) {
  Number n;
  if (auto e = read_number("f64", n)) return e;
  out = n.as_double();
  return std::nullopt;
}

Outcome Reader::read_f32(float& out) {
  Number n;
  if (auto e = read_number("f32", n)) return e;
  // Straight from the text: rounding through a double first can land one unit off.
  float f = 0;
  const auto r = std::from_chars(n.text.data(), n.text.data() + n.text.size(), f);
  if (r.ec == std::errc::result_out_of_range) {
    const double wide = n.as_double();
    if (std::fabs(wide) > 1) return error(kNumberOutOfRange);
    f = std::signbit(wide) ? -0.0F : 0.0F;
  }
  out = f;
  return std::nullopt;
}

Outcome Reader::has_next_element(bool& first, bool& has) {
  const int c = skip_whitespace();
  if (c < 0) return peek_error(kEofList);
  if (c == ']') {
    has = false;
  } else if (first) {
    first = false;
    has = true;
  } else if (c == ',') {
    ++pos_;
    const int after = skip_whitespace();
    if (after == ']') return peek_error(kTrailingComma);
    if (after < 0) return peek_error(kEofValue);
    has = true;
  } else {
    return peek_error(kExpectedListCommaOrEnd);
  }
  return std::nullopt;
}

Outcome Reader::end_seq() {
  const int c = skip_whitespace();
  if (c == ']') {
    ++pos_;
    return std::nullopt;
  }
  if (c == ',') {
    ++pos_;
    return peek_error(skip_whitespace() == ']' ? kTrailingComma : kTrailingCharacters);
  }
  return peek_error(c < 0 ? kEofList : kTrailingCharacters);
}

Outcome Reader::has_next_key(bool& first, bool& has) {
  const int c = skip_whitespace();
  if (c < 0) return peek_error(kEofObject);
  if (c == '}') {
    has = false;
  } else if (first) {
    first = false;
    if (c != '"') return peek_error(kKeyMustBeString);
    has = true;
  } else if (c == ',') {
    ++pos_;
    const int after = skip_whitespace();
    if (after == '}') return peek_error(kTrailingComma);
    if (after < 0) return peek_error(kEofValue);
    if (after != '"') return peek_error(kKeyMustBeString);
    has = true;
  } else {
    return peek_error(kExpectedObjectCommaOrEnd);
  }
  return std::nullopt;
}

Outcome Reader::parse_object_colon() {
  const int c = skip_whitespace();
  if (c == ':') {
    ++pos_;
    return std::nullopt;
  }
  return peek_error(c < 0 ? kEofObject : kExpectedColon);
}

Outcome Reader::end_map() {
  const int c = skip_whitespace();
  if (c == '}') {
    ++pos_;
    return std::nullopt;
  }
  if (c == ',') return peek_error(kTrailingComma);
  return peek_error(c < 0 ? kEofObject : kTrailingCharacters);
}

Outcome Reader::enter(char bracket, std::string_view expecting) {
  const int c = skip_whitespace();
  if (c < 0) return peek_error(kEofValue);
  if (c != bracket) return invalid_type_here(expecting);
  ++pos_;
  return std::nullopt;
}

Outcome Reader::read_string_list(std::vector<std::string>& out) {
  if (auto e = enter('[', "a sequence")) return e;
  std::vector<std::string> items;
  Outcome result;
  bool first = true;
  for (;;) {
    bool has = false;
    if ((result = has_next_element(first, has)) || !has) break;
    std::string item;
    if ((result = read_string(item))) break;
    items.push_back(std::move(item));
  }
  // The closing bracket is read even after a failure; the first failure is the one reported.
  Outcome end = end_seq();
  if (!result) result = std::move(end);
  if (!result) out = std::move(items);
  return fix_position(std::move(result));
}

Status read_record_document(std::string_view text, std::string_view name,
                            std::span<const Field> fields) {
  const std::string expecting = fmt::format("struct {}", name);
  const std::string array_expecting = fmt::format(
      "struct {} with {} element{}", name, fields.size(), fields.size() == 1 ? "" : "s");
  if (auto e = read_document(
          text, [&](Reader& r) { return r.read_record(expecting, array_expecting, fields); }))
    return Error{e->display()};
  return ok_status();
}

Outcome Reader::read_record(std::string_view expecting, std::string_view array_expecting,
                            std::span<const Field> fields) {
  const int c = skip_whitespace();
  if (c < 0) return peek_error(kEofValue);
  Outcome result;
  if (c == '[') {
    ++pos_;
    bool first = true;
    for (size_t k = 0; k < fields.size() && !result; ++k) {
      bool has = false;
      if ((result = has_next_element(first, has))) break;
      if (has) {
        result = fields[k].read(*this);
      } else if (fields[k].fill_default) {
        fields[k].fill_default();
      } else {
        result = custom(fmt::format("invalid length {}, expected {}", k, array_expecting));
      }
    }
    Outcome end = end_seq();
    if (!result) result = std::move(end);
  } else if (c == '{') {
    ++pos_;
    std::vector<bool> seen(fields.size(), false);
    bool first = true;
    for (;;) {
      bool has = false;
      if ((result = has_next_key(first, has)) || !has) break;
      ++pos_;  // the key's opening quote
      std::string key;
      if ((result = parse_str(key))) break;
      const auto it =
          std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.key == key; });
      if (it == fields.end()) {
        if ((result = parse_object_colon()) || (result = skip_value())) break;
        continue;
      }
      const auto index = static_cast<size_t>(it - fields.begin());
      if (seen[index]) {
        result = custom(fmt::format("duplicate field `{}`", key));
        break;
      }
      if ((result = parse_object_colon()) || (result = it->read(*this))) break;
      seen[index] = true;
    }
    for (size_t k = 0; k < fields.size() && !result; ++k) {
      if (seen[k]) continue;
      if (fields[k].fill_default) {
        fields[k].fill_default();
      } else {
        result = custom(fmt::format("missing field `{}`", fields[k].key));
      }
    }
    Outcome end = end_map();
    if (!result) result = std::move(end);
  } else {
    return invalid_type_here(expecting);
  }
  return fix_position(std::move(result));
}

Outcome Reader::skip_value() {
  // Open containers, innermost last; no recursion, so any depth is fine.
  std::vector<char> open;
  for (;;) {
    // A value starts here.
    const int c = skip_whitespace();
    if (c < 0) return peek_error(kEofValue);
    bool opened = false;
    switch (c) {
      case 'n':
        ++pos_;
        if (auto e = parse_ident("ull")) return e;
        break;
      case 't':
        ++pos_;
        if (auto e = parse_ident("rue")) return e;
        break;
      case 'f':
        ++pos_;
        if (auto e = parse_ident("alse")) return e;
        break;
      case '-':
        ++pos_;
        if (auto e = skip_number()) return e;
        break;
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        if (auto e = skip_number()) return e;
        break;
      case '"':
        ++pos_;
        if (auto e = skip_str()) return e;
        break;
      case '[':
      case '{':
        ++pos_;
        open.push_back(static_cast<char>(c));
        opened = true;
        break;
      default:
        return peek_error(kExpectedValue);
    }
    if (open.empty()) return std::nullopt;
    // After a value (or right after an opening bracket): close containers until one goes on.
    bool accept_comma = !opened;
    for (;;) {
      const int d = skip_whitespace();
      const char frame = open.back();
      if (d < 0) return peek_error(frame == '[' ? kEofList : kEofObject);
      if (d == ',' && accept_comma) {
        ++pos_;
        break;
      }
      if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
        ++pos_;
        open.pop_back();
        if (open.empty()) return std::nullopt;
        accept_comma = true;
        continue;
      }
      if (accept_comma)
        return peek_error(frame == '[' ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd);
      break;
    }
    if (open.back() == '{') {
      const int q = skip_whitespace();
      if (q < 0) return peek_error(kEofObject);
      if (q != '"') return peek_error(kKeyMustBeString);
      ++pos_;
      if (auto e = skip_str()) return e;
      const int colon = skip_whitespace();
      if (colon < 0) return peek_error(kEofObject);
      if (colon != ':') return peek_error(kExpectedColon);
      ++pos_;
    }
  }
}

int Reader::peek_value() { return skip_whitespace(); }

Outcome Reader::read_string_or_skip(std::optional<std::string>& out) {
  if (skip_whitespace() != '"') {
    out.reset();
    return skip_value();
  }
  std::string text;
  if (auto e = read_string(text)) return e;
  out = std::move(text);
  return std::nullopt;
}

Outcome Reader::read_members(std::string_view expecting,
                             const std::function<Outcome(std::string_view, Reader&)>& member) {
  if (auto e = enter('{', expecting)) return e;
  Outcome result;
  bool first = true;
  for (;;) {
    bool has = false;
    if ((result = has_next_key(first, has)) || !has) break;
    ++pos_;  // the key's opening quote
    std::string key;
    if ((result = parse_str(key)) || (result = parse_object_colon()) ||
        (result = member(key, *this)))
      break;
  }
  if (!result) result = end_map();
  return fix_position(std::move(result));
}

Outcome Reader::read_elements(std::string_view expecting,
                              const std::function<Outcome(Reader&)>& element) {
  if (auto e = enter('[', expecting)) return e;
  Outcome result;
  bool first = true;
  for (;;) {
    bool has = false;
    if ((result = has_next_element(first, has)) || !has) break;
    if ((result = element(*this))) break;
  }
  if (!result) result = end_seq();
  return fix_position(std::move(result));
}

namespace {

template <typename T>
Field reading(std::string_view key, T& target, Outcome (Reader::*read)(T&)) {
  return Field{key, [&target, read](Reader& r) { return (r.*read)(target); }, {}};
}

}  // namespace

Field field(std::string_view key, bool& target) { return reading(key, target, &Reader::read_bool); }
Field field(std::string_view key, std::string& target) {
  return reading(key, target, &Reader::read_string);
}
Field field(std::string_view key, std::optional<std::string>& target) {
  Field f = reading(key, target, &Reader::read_optional_string);
  f.fill_default = [&target] { target.reset(); };
  return f;
}
Field field(std::string_view key, std::vector<std::string>& target) {
  return reading(key, target, &Reader::read_string_list);
}
Field field(std::string_view key, std::uint64_t& target) {
  return reading(key, target, &Reader::read_u64);
}
Field field(std::string_view key, std::uint8_t& target) {
  return reading(key, target, &Reader::read_u8);
}
Field field(std::string_view key, std::int32_t& target) {
  return reading(key, target, &Reader::read_i32);
}
Field field(std::string_view key, float& target) { return reading(key, target, &Reader::read_f32); }
Field field(std::string_view key, double& target) {
  return reading(key, target, &Reader::read_f64);
}
Field usize_field(std::string_view key, std::size_t& target) {
  return reading(key, target, &Reader::read_usize);
}

Outcome Reader::finish() {
  if (skip_whitespace() >= 0) return peek_error(kTrailingCharacters);
  return std::nullopt;
}

}  // namespace zarno::strict_json
