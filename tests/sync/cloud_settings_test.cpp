#include "sync/cloud_settings.h"

#include <gtest/gtest.h>

namespace zarno {
namespace {

TEST(UserSettingsTest, ReadsWithDefaultsAndIgnoresOtherKeys) {
  struct Case {
    const char* json;
    UserSettings expected;
  } cases[] = {
      {"{}", {300, true, std::nullopt}},
      {R"({"user_role":"admin"})", {300, true, "admin"}},
      {R"({"user_role":null,"idle_threshold_seconds":-5})", {-5, true, std::nullopt}},
      {R"( {"screenshots_enabled":false,"idle_threshold_seconds":600,"extra":{"a":[1,null]}} )",
       {600, false, std::nullopt}},
      {R"({"idle_threshold_seconds":2147483647,"user_role":"ünïcode"})",
       {2147483647, true, "ünïcode"}},
  };
  for (const auto& c : cases) {
    const auto settings = parse_user_settings(c.json);
    ASSERT_TRUE(settings.ok()) << c.json << ": " << settings.error();
    EXPECT_EQ(*settings, c.expected) << c.json;
  }
}

TEST(UserSettingsTest, RefusesWrongTypesRangesRepeatsAndNonObjects) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"idle_threshold_seconds":"600"})",
       "invalid type: string \"600\", expected i32 at line 1 column 31"},
      {R"({"idle_threshold_seconds":null})",
       "invalid type: null, expected i32 at line 1 column 30"},
      {R"({"idle_threshold_seconds":1.5})",
       "invalid type: floating point `1.5`, expected i32 at line 1 column 29"},
      {R"({"idle_threshold_seconds":2147483648})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 36"},
      {R"({"screenshots_enabled":"true"})",
       "invalid type: string \"true\", expected a boolean at line 1 column 29"},
      {R"({"user_role":5})", "invalid type: integer `5`, expected a string at line 1 column 14"},
      {R"({"user_role":"a","user_role":"b"})", "duplicate field `user_role` at line 1 column 28"},
      {"42", "invalid type: integer `42`, expected struct UserSettings at line 1 column 2"},
      {"not json", "expected ident at line 1 column 2"},
      {"[]", "invalid type: sequence, expected struct UserSettings at line 1 column 1"},
      {"\n  [600, true]",
       "invalid type: sequence, expected struct UserSettings at line 2 column 3"},
      {"{} x", "trailing characters at line 1 column 4"},
  };
  for (const auto& c : cases) {
    const auto settings = parse_user_settings(c.json);
    ASSERT_FALSE(settings.ok()) << c.json;
    EXPECT_EQ(settings.error(), c.error) << c.json;
  }
}

TEST(UserSettingsTest, WritesCompactJsonInDeclaredOrder) {
  EXPECT_EQ(to_json(UserSettings{}),
            R"({"idle_threshold_seconds":300,"screenshots_enabled":true,"user_role":null})");
  EXPECT_EQ(
      to_json(UserSettings{-1, false, "say \"hi\""}),
      R"({"idle_threshold_seconds":-1,"screenshots_enabled":false,"user_role":"say \"hi\""})");
  const auto round_trip = parse_user_settings(to_json(UserSettings{45, false, "member"}));
  ASSERT_TRUE(round_trip.ok());
  EXPECT_EQ(*round_trip, (UserSettings{45, false, "member"}));
}

}  // namespace
}  // namespace zarno
