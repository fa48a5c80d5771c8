#include "util/time_text.h"

#include <gtest/gtest.h>

namespace zarno {
namespace {

using namespace std::chrono;

const UtcTime kBase = UtcTime(sys_days(year(2024) / 1 / 15) + hours(10) + minutes(30));

TEST(TimeText, WritesFractionOnlyWhenPresentWithThreeSixOrNineDigits) {
  struct Case {
    nanoseconds sub;
    const char* text;
  };
  const Case cases[] = {
      {nanoseconds(0), "2024-01-15T10:30:00+00:00"},
      {milliseconds(120), "2024-01-15T10:30:00.120+00:00"},
      {microseconds(123456), "2024-01-15T10:30:00.123456+00:00"},
      {nanoseconds(123456700), "2024-01-15T10:30:00.123456700+00:00"},
      {nanoseconds(1), "2024-01-15T10:30:00.000000001+00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_rfc3339(kBase + c.sub), c.text);
    auto back = parse_rfc3339(c.text);
    ASSERT_TRUE(back.has_value()) << c.text;
    EXPECT_EQ(*back, kBase + c.sub) << c.text;
  }
}

TEST(TimeText, ParsesOffsetsAndRejectsMalformedTexts) {
  EXPECT_EQ(parse_rfc3339("2024-01-15T11:30:00+01:00"), kBase);
  EXPECT_EQ(parse_rfc3339("2024-01-15t10:30:00Z"), kBase);
  EXPECT_EQ(parse_rfc3339("2024-01-15 05:00:00-05:30"), kBase);
  for (const char* bad : {"", "2024-01-15", "2024-01-15T10:30:00", "2024-02-30T10:30:00Z",
                          "2024-01-15T10:30:00.Z", "2024-01-15T24:00:00Z", "not a date",
                          "2024-01-15T10:30:00+00:00 "}) {
    EXPECT_FALSE(parse_rfc3339(bad).has_value()) << bad;
  }
}

TEST(TimeText, InstantsOutsideWhatUtcTimeHoldsAreRefusedNotWrapped) {
  struct Case {
    const char* text;
    std::optional<UtcTime> read;
  };
  const Case cases[] = {
      {"2262-04-11T23:47:16.854775807Z", UtcTime::max()},
      {"2262-04-11T23:47:16.854775808Z", std::nullopt},
      {"2262-04-12T00:47:16.854775807+01:00", UtcTime::max()},  // the offset brings it back
      {"2262-04-11T23:47:17Z", std::nullopt},
      {"2300-01-01T00:00:00Z", std::nullopt},  // wrapped to 1715 before
      {"9999-12-31T23:59:60-23:59", std::nullopt},
      {"1677-09-21T00:12:43.145224192Z", UtcTime::min()},
      {"1677-09-21T00:12:43.145224191Z", std::nullopt},
      {"1677-09-21T00:12:42.999999999Z", std::nullopt},
      {"1677-09-20T23:12:43.145224192-01:00", UtcTime::min()},
      {"0000-01-01T00:00:00+23:59", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.read) << c.text;
}

TEST(TimeText, DateTexts) {
  EXPECT_EQ(to_date_text(kBase), "2024-01-15");
  EXPECT_EQ(parse_date_text("2024-02-29"), sys_days(year(2024) / 2 / 29));
  for (const char* bad : {"2023-02-29", "2024-1-15", "2024-01-15T", "yesterday", ""})
    EXPECT_FALSE(parse_date_text(bad).has_value()) << bad;
}

}  // namespace
}  // namespace zarno
