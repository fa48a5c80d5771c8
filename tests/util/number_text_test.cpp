#include "util/number_text.h"

#include <gtest/gtest.h>

namespace zarno {
namespace {

TEST(ParseU64Decimal, AcceptsOnlyPlusAndDigits) {
  const std::pair<const char*, uint64_t> good[] = {
      {"0", 0}, {"+60", 60}, {"300", 300}, {"007", 7}, {"18446744073709551615", UINT64_MAX}};
  for (const auto& [text, value] : good) {
    auto parsed = parse_u64_decimal(text);
    ASSERT_TRUE(parsed.ok()) << text;
    EXPECT_EQ(*parsed, value);
  }
  const std::pair<const char*, const char*> bad[] = {
      {"", "cannot parse integer from empty string"},
      {"+", "invalid digit found in string"},
      {"60 ", "invalid digit found in string"},
      {" 60", "invalid digit found in string"},
      {"-1", "invalid digit found in string"},
      {"++1", "invalid digit found in string"},
      {"12.5", "invalid digit found in string"},
      {"abc", "invalid digit found in string"},
      {"18446744073709551616", "number too large to fit in target type"},
      {"99999999999999999999999", "number too large to fit in target type"},
  };
  for (const auto& [text, error] : bad) {
    auto parsed = parse_u64_decimal(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error(), error) << text;
  }
}

TEST(ParseI32Decimal, AcceptsOneSignAndDigitsWithinRange) {
  const std::pair<const char*, int32_t> good[] = {
      {"5", 5}, {"+7", 7}, {"-3", -3}, {"-0", 0}, {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN}};
  for (const auto& [text, value] : good) {
    auto parsed = parse_i32_decimal(text);
    ASSERT_TRUE(parsed.ok()) << text;
    EXPECT_EQ(*parsed, value);
  }
  const std::pair<const char*, const char*> bad[] = {
      {"", "cannot parse integer from empty string"},
      {"-", "invalid digit found in string"},
      {"+-1", "invalid digit found in string"},
      {"--1", "invalid digit found in string"},
      {" 5", "invalid digit found in string"},
      {"1.5", "invalid digit found in string"},
      {"2147483648", "number too large to fit in target type"},
      {"-2147483649", "number too small to fit in target type"},
  };
  for (const auto& [text, error] : bad) {
    auto parsed = parse_i32_decimal(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error(), error) << text;
  }
}

}  // namespace
}  // namespace zarno
