#include "state/config.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zarno {
namespace {

// Every record in object form, with values that differ from the built-in default.
const char* const kFullObject = R"({
  "app": {"name": "Zarno", "version": "1.2.3", "environment": "demo"},
  "features": {
    "screenshots": {"enabled": true, "autoEnable": false, "interval_seconds": 0,
                    "compression_quality": 255, "perceptual_hashing": true},
    "ai_analysis": {"enabled": false, "autoEnable": true, "batch_size": -3,
                    "min_screenshots_for_analysis": 2147483647,
                    "check_interval_minutes": 18446744073709551615, "model": "m\u00e9\ud83d\udcf8"},
    "tracking": {"autoStart": false, "idle_threshold_seconds": 120, "save_interval_seconds": 7},
    "sync": {"enabled": true, "interval_minutes": 3, "batch_size": 50},
    "auth": {"required": false}
  },
  "privacy": {"filter_sensitive_content": false, "lock_screen_max_minutes": 5,
              "excluded_apps": ["A", "B\"C"]},
  "logging": {"level": "debug", "screenshot_capture": true, "ai_analysis": false, "sync": true,
              "tracking": false, "performance": true}
}
)";

// The same configuration with every record in array form.
const char* const kFullArray =
    R"([["Zarno","1.2.3","demo"],)"
    R"([[true,false,0,255,true],[false,true,-3,2147483647,18446744073709551615,"m\u00e9\ud83d\udcf8"],)"
    R"([false,120,7],[true,3,50],[false]],[false,5,["A","B\"C"]],["debug",true,false,true,false,true]])";

Config full_config() {
  Config c;
  c.app = {"Zarno", "1.2.3", "demo"};
  c.features.screenshots = {true, false, 0, 255, true};
  c.features.ai_analysis = {false, true, -3, 2147483647, UINT64_MAX, "m\xC3\xA9\xF0\x9F\x93\xB8"};
  c.features.tracking = {false, 120, 7};
  c.features.sync = {true, 3, 50};
  c.features.auth = {false};
  c.privacy = {false, 5, {"A", "B\"C"}};
  c.logging = {"debug", true, false, true, false, true};
  return c;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(ConfigReader, ReadsObjectAndArrayForms) {
  const auto object = read_config(kFullObject);
  ASSERT_TRUE(object.ok()) << object.error().display();
  EXPECT_EQ(object.value(), full_config());
  const auto array = read_config(kFullArray);
  ASSERT_TRUE(array.ok()) << array.error().display();
  EXPECT_EQ(array.value(), full_config());
}

TEST(ConfigReader, AuthDefaultsPullInOppositeDirections) {
  struct Case {
    std::string from, to;
    bool required;
  };
  const Case cases[] = {
      {R"(,
    "auth": {"required": false})",
       "", false},  // no auth: login not required
      {R"("auth": {"required": false})", R"("auth": {})", true},
      {R"("auth": {"required": false})", R"("auth": [])", true},
      {R"("auth": {"required": false})", R"("auth": {"required": true, "note": "x"})", true},
  };
  for (const auto& c : cases) {
    const auto r = read_config(replaced(kFullObject, c.from, c.to));
    ASSERT_TRUE(r.ok()) << c.to << ": " << r.error().display();
    EXPECT_EQ(r.value().features.auth.required, c.required) << c.to;
  }
  // A four-element features array leaves auth out.
  const auto four = read_config(replaced(kFullArray, ",[false]]", "]"));
  ASSERT_TRUE(four.ok()) << four.error().display();
  EXPECT_FALSE(four.value().features.auth.required);
}

TEST(ConfigReader, SkipsUnknownKeysAtAnyDepth) {
  std::string deep = "[";
  deep.reserve(400'010);
  deep.append(199'999, '[');
  deep.append(200'000, ']');
  std::string text = replaced(kFullObject, R"("app": {)",
                              R"("comment": ")"
                              "text"
                              R"(", "app": {"Name": 1, )");
  text = replaced(text, R"("logging")",
                  R"("extra": {"a": [1, -2.5e3, null, true, {"b": "\u0000"}]}, "logging")");
  text = replaced(text, R"("level")", R"("deep": )" + deep + R"(, "level")");
  text += " \n\t\r ";
  const auto r = read_config(text);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r.value(), full_config());
}

TEST(ConfigReader, ReportsEachErrorWithItsPosition) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::string screenshots = R"({"features":{"screenshots":{)";  // 28 bytes
  const Case cases[] = {
      // Syntax and end of text.
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"  \n", "EOF while parsing a value at line 2 column 0"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"app")", "EOF while parsing an object at line 1 column 6"},
      {R"({"app": )", "EOF while parsing a value at line 1 column 8"},
      {R"({"app": [)", "EOF while parsing a list at line 1 column 9"},
      {R"({"app": {"name": "abc)", "EOF while parsing a string at line 1 column 21"},
      {R"({"app" 1})", "expected `:` at line 1 column 8"},
      {R"({"app": {"name": "a" "version": "b"}})", "expected `,` or `}` at line 1 column 22"},
      {R"({"app": ["a" "b"]})", "expected `,` or `]` at line 1 column 14"},
      {R"({1: 2})", "key must be a string at line 1 column 2"},
      {R"({'app': 1})", "key must be a string at line 1 column 2"},
      {R"({/* c */})", "key must be a string at line 1 column 2"},
      {R"({"app": {"name": "a",}})", "trailing comma at line 1 column 22"},
      {R"({"app": ["a", "b", "c",]})", "trailing comma at line 1 column 24"},
      {R"({"app": ["a", "b", "c", "d"]})", "trailing characters at line 1 column 25"},
      {R"({"app": tru})", "expected ident at line 1 column 12"},
      {R"({"x": [1,]})", "expected value at line 1 column 10"},
      {R"({"x": {"a": 1,}})", "key must be a string at line 1 column 15"},
      {"{\"app\": {\"name\": \"a\tb\"}}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 20"},
      {R"({"app": {"name": "\q"}})", "invalid escape at line 1 column 20"},
      {R"({"app": {"name": "\udc00"}})",
       "lone leading surrogate in hex escape at line 1 column 24"},
      {std::string(kFullArray) + " x",
       fmt::format("trailing characters at line 1 column {}", std::strlen(kFullArray) + 2)},
      {std::string(kFullArray) + "\n{}", "trailing characters at line 2 column 1"},
      // Record shapes.
      {"{}", "missing field `app` at line 1 column 2"},
      {"{\n}\n", "missing field `app` at line 2 column 1"},
      {R"({"app": {"name": "a"}})", "missing field `version` at line 1 column 21"},
      {R"({"app": {"name": "a", "name": "a"}})", "duplicate field `name` at line 1 column 28"},
      {R"({"app": {"name": "a", "name" : "a"}})", "duplicate field `name` at line 1 column 29"},
      {R"({"app": ["a", "b"]})",
       "invalid length 2, expected struct AppConfig with 3 elements at line 1 column 18"},
      {R"({"features":[[true,true,60,95,true],[true,true,10,5,30,"m"],[true,300,60]]})",
       "invalid length 3, expected struct FeaturesConfig with 5 elements at line 1 column 74"},
      {screenshots + R"("Enabled":true})", "missing field `enabled` at line 1 column 43"},
      {"null", "invalid type: null, expected struct Config at line 1 column 4"},
      {"[1]", "invalid type: integer `1`, expected struct AppConfig at line 1 column 2"},
      {R"({"app": null})", "invalid type: null, expected struct AppConfig at line 1 column 12"},
      {R"({"app": "x"})",
       "invalid type: string \"x\", expected struct AppConfig at line 1 column 11"},
      {"{\n  \"app\": 5\n}",
       "invalid type: integer `5`, expected struct AppConfig at line 2 column 10"},
      {R"({"features":{"auth":null}})",
       "invalid type: null, expected struct AuthConfig at line 1 column 24"},
      // Field types and ranges.
      {R"({"app": {"name": 5}})",
       "invalid type: integer `5`, expected a string at line 1 column 18"},
      {R"({"app": {"name": ["a"]}})",
       "invalid type: sequence, expected a string at line 1 column 17"},
      {screenshots + R"("enabled": "yes"})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 44"},
      {screenshots + R"("enabled": 1})",
       "invalid type: integer `1`, expected a boolean at line 1 column 40"},
      {screenshots + R"("interval_seconds":60.0})",
       "invalid type: floating point `60.0`, expected u64 at line 1 column 51"},
      {screenshots + R"("interval_seconds":1e2})",
       "invalid type: floating point `100.0`, expected u64 at line 1 column 50"},
      {screenshots + R"("interval_seconds":-0})",
       "invalid type: floating point `-0.0`, expected u64 at line 1 column 49"},
      {screenshots + R"("interval_seconds":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 67"},
      {screenshots + R"("interval_seconds":-1})",
       "invalid value: integer `-1`, expected u64 at line 1 column 49"},
      {screenshots + R"("interval_seconds":-9223372036854775809})",
       "invalid type: floating point `-9.223372036854776e18`, expected u64 at line 1 column 67"},
      {screenshots + R"("interval_seconds":1e400})", "number out of range at line 1 column 52"},
      {screenshots + R"("interval_seconds":01})", "invalid number at line 1 column 49"},
      {screenshots + R"("interval_seconds":1.})", "invalid number at line 1 column 50"},
      {screenshots + R"("compression_quality":256})",
       "invalid value: integer `256`, expected u8 at line 1 column 53"},
      {screenshots + R"("compression_quality":-1})",
       "invalid value: integer `-1`, expected u8 at line 1 column 52"},
      {R"({"features":{"ai_analysis":{"batch_size":2147483648}})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 51"},
      {R"({"features":{"ai_analysis":{"batch_size":-2147483649}})",
       "invalid value: integer `-2147483649`, expected i32 at line 1 column 52"},
      {R"({"features":{"sync":{"batch_size":0.5}})",
       "invalid type: floating point `0.5`, expected usize at line 1 column 37"},
      {R"({"privacy":{"excluded_apps":{}}})",
       "invalid type: map, expected a sequence at line 1 column 28"},
      {R"({"privacy":{"excluded_apps":["a",1]}})",
       "invalid type: integer `1`, expected a string at line 1 column 34"},
      {R"({"privacy":{"excluded_apps":["a",]}})", "trailing comma at line 1 column 34"},
  };
  for (const auto& c : cases) {
    const auto r = read_config(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().display(), c.error) << c.text;
  }
}

TEST(ConfigReader, DiagnosticFormQuotesTheMessage) {
  EXPECT_EQ(read_config("{}").error().diagnostic(),
            "Error(\"missing field `app`\", line: 1, column: 2)");
  EXPECT_EQ(read_config(R"({"app": "x"})").error().diagnostic(),
            "Error(\"invalid type: string \\\"x\\\", expected struct AppConfig\", line: 1, "
            "column: 11)");
}

TEST(ConfigDefault, IsProductionWithEveryFeatureOn) {
  const Config c = default_config();
  EXPECT_EQ(c.app, (AppConfig{"Zarno Desktop", "0.1.0", "production"}));
  EXPECT_FALSE(is_demo_mode(c.app));
  EXPECT_EQ(c.features.screenshots, (ScreenshotsConfig{true, true, 60, 95, true}));
  EXPECT_EQ(c.features.ai_analysis,
            (AIAnalysisConfig{true, true, 10, 5, 30, "gemini-2.0-flash-exp"}));
  EXPECT_EQ(c.features.tracking, (TrackingConfig{true, 300, 60}));
  EXPECT_EQ(c.features.sync, (SyncConfig{true, 2, 100}));
  EXPECT_TRUE(c.features.auth.required);
  EXPECT_EQ(c.privacy, (PrivacyConfig{true, 60, {"1Password", "LastPass", "Bitwarden"}}));
  EXPECT_EQ(c.logging, (LoggingConfig{"info", false, false, false, false, false}));
}

TEST(ConfigDefault, DemoModeIsExactlyDemo) {
  for (const char* env : {"Demo", "demo ", "DEMO", "production", ""})
    EXPECT_FALSE(is_demo_mode(AppConfig{"n", "v", env})) << env;
  EXPECT_TRUE(is_demo_mode(AppConfig{"n", "v", "demo"}));
}

}  // namespace
}  // namespace zarno
