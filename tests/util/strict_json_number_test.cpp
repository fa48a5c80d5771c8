// The strict reader's floating-point numbers against the standard library's correctly rounded
// conversion, and its number errors with their positions.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <system_error>

#include "util/strict_json.h"

namespace zarno::strict_json {
namespace {

template <typename F>
Outcome read_one(const std::string& text, F& out) {
  Reader reader(text);
  Outcome outcome;
  if constexpr (std::is_same_v<F, double>) {
    outcome = reader.read_f64(out);
  } else {
    outcome = reader.read_f32(out);
  }
  if (!outcome) outcome = reader.finish();
  return outcome;
}

// What the reader must give for `text`: the from_chars value, ±0 below the range, or the
// out-of-range error above it.
template <typename F>
void expect_like_from_chars(const std::string& text) {
  F expected = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), expected);
  ASSERT_EQ(r.ptr, text.data() + text.size()) << text;
  bool above_range = false;
  if (r.ec == std::errc::result_out_of_range) {
    const double wide = std::strtod(text.c_str(), nullptr);
    above_range = std::fabs(wide) > 1;
    expected = std::signbit(wide) ? -F{0} : F{0};
  }
  F got = 12345;
  const Outcome outcome = read_one(text, got);
  if (above_range) {
    ASSERT_TRUE(outcome) << text;
    EXPECT_EQ(outcome->display(),
              "number out of range at line 1 column " + std::to_string(text.size()))
        << text;
    return;
  }
  ASSERT_FALSE(outcome) << text << ": " << outcome->display();
  // Bitwise, so that -0 and +0 differ.
  EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
      << text << " read as " << got << ", from_chars " << expected;
}

// Random decimals of up to 40 significant digits, some with leading zeros, a fraction or an
// exponent, across and beyond the double range: the inputs where scaling by powers of ten
// rounds twice.
std::string random_decimal(std::mt19937_64& rng) {
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> length(1, 40);
  std::uniform_int_distribution<int> coin(0, 3);
  std::string text;
  if (coin(rng) == 0) text += '-';
  const int int_digits = coin(rng) == 0 ? 0 : length(rng) / 2 + 1;
  if (int_digits == 0) {
    text += '0';
  } else {
    text += static_cast<char>('1' + digit(rng) % 9);
    for (int k = 1; k < int_digits; ++k) text += static_cast<char>('0' + digit(rng));
  }
  if (int_digits == 0 || coin(rng) != 0) {
    text += '.';
    const int zeros = int_digits == 0 ? std::uniform_int_distribution<int>(0, 25)(rng) : 0;
    text.append(static_cast<size_t>(zeros), '0');
    const int frac_digits = length(rng);
    for (int k = 0; k < frac_digits; ++k) text += static_cast<char>('0' + digit(rng));
  }
  if (coin(rng) != 0) {
    text += coin(rng) == 0 ? 'E' : 'e';
    const int exponent = std::uniform_int_distribution<int>(-345, 330)(rng);
    if (exponent >= 0 && coin(rng) == 0) text += '+';
    text += std::to_string(exponent);
  }
  return text;
}

TEST(StrictJsonNumbers, RandomLongDecimalsEqualFromChars) {
  std::mt19937_64 rng(20261217);
  for (int n = 0; n < 200000; ++n) {
    const std::string text = random_decimal(rng);
    expect_like_from_chars<double>(text);
    expect_like_from_chars<float>(text);
    if (::testing::Test::HasFailure()) break;  // the first miss says enough
  }
}

TEST(StrictJsonNumbers, BoundariesEqualFromChars) {
  const char* const cases[] = {
      "2.68275576881e-21",  // was one unit off when scaled by a power of ten
      "0.1",
      "-0",
      "0",
      "-0.0",
      "0e999999",
      "123456789012345678901234567890",
      "-9223372036854775809",
      "18446744073709551616",
      "9007199254740993",
      "1.7976931348623157e308",
      "1.7976931348623158e308",  // rounds down to the largest double
      "1.7976931348623159e308",
      "1e309",
      "-1e309",  // above the range
      "4.9406564584124654e-324",
      "3e-324",
      "2.4703282292062328e-324",  // the smallest denormal
      "2e-324",
      "1e-400",
      "-1e-400",  // below it: zero
      "0.000000000000000000000000000001e330",
      "3.4028235e38",
      "3.40282357e38",
      "1e39",  // the float range's top
      "1.4e-45",
      "7e-46",
      "1e-46",  // and its bottom
      "16777217",
      "0.100000001490116119384765625",
  };
  for (const char* text : cases) {
    expect_like_from_chars<double>(text);
    expect_like_from_chars<float>(text);
  }
}

TEST(StrictJsonNumbers, MalformedNumbersKeepTheirErrorsAndPositions) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1e99999999999", "number out of range at line 1 column 12"},
      {"\n  -1.5e400", "number out of range at line 2 column 10"},
      {"1.5 2", "trailing characters at line 1 column 5"},
      {"\"1.5\"", "invalid type: string \"1.5\", expected f64 at line 1 column 5"},
  };
  for (const auto& c : cases) {
    double value = 0;
    const Outcome outcome = read_one(c.text, value);
    ASSERT_TRUE(outcome) << c.text;
    EXPECT_EQ(outcome->display(), c.error) << c.text;
  }
  // A number far below the range with an exponent too long for any type is zero.
  double tiny = 1;
  EXPECT_FALSE(read_one(std::string("1e-99999999999"), tiny));
  EXPECT_EQ(tiny, 0.0);
}

TEST(StrictJsonNumbers, FloatsInRecordsAndMessagesUseTheExactValue) {
  struct Record {
    double wide = 0;
    float narrow = 0;
  } record;
  const Field fields[] = {field("wide", record.wide), field("narrow", record.narrow)};
  const std::string text =
      R"({"wide": 2.68275576881e-21, "narrow": 0.100000001490116119384765625})";
  Reader reader(text);
  ASSERT_FALSE(reader.read_record("struct R", "struct R with 2 elements", fields));
  EXPECT_EQ(record.wide, 2.68275576881e-21);
  EXPECT_EQ(record.narrow, 0.1F);

  // A float where an integer belongs is named by its shortest exact text.
  std::uint64_t count = 0;
  const Field count_field[] = {field("count", count)};
  const std::string bad = R"({"count": 2.68275576881e-21})";
  Reader bad_reader(bad);
  const Outcome outcome =
      bad_reader.read_record("struct C", "struct C with 1 element", count_field);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->display(),
            "invalid type: floating point `2.68275576881e-21`, expected u64 at line 1 column 27");
}

}  // namespace
}  // namespace zarno::strict_json
