#include "api/analysis_records.h"

#include <gtest/gtest.h>

namespace zarno {
namespace {

TEST(AnalysisRecords, RequestBodyKeepsDeclaredOrderAndEscapes) {
  const ScreenshotForAnalysis shot{"abc", "Say \"hi\"\nnow \xc3\xa9", "code"};
  EXPECT_EQ(to_json(build_analyze_request(shot)),
            R"({"screenshot_base64":"YWJj","app_name":"code","window_title":"Say \"hi\"\nnow )"
            "\xc3\xa9\"}");
  EXPECT_EQ(build_analyze_request({"abcd", "", ""}).screenshot_base64, "YWJjZA==");
  EXPECT_EQ(to_json(build_analyze_request({"", "", ""})),
            R"({"screenshot_base64":"","app_name":"","window_title":""})");
}

TEST(AnalysisRecords, ReplyReaderTable) {
  const std::string full =
      R"("detected_task":"Coding","extracted_text":"x","topics":["a","b"],"category":"Dev",)"
      R"("sentiment":"neutral","confidence":0.75)";
  struct Case {
    const char* name;
    std::string body;
    std::string error_part;  // "" when it reads
  };
  const Case cases[] = {
      {"full", R"({"success":true,"analysis":{)" + full + "}}", ""},
      {"success false changes nothing", R"({"success":false,"analysis":{)" + full + "}}", ""},
      {"extra keys", R"({"x":[1],"success":true,"analysis":{"y":null,)" + full + "}}", ""},
      {"array forms", R"([true,["t","x",[],"c","s",1]])", ""},
      {"no success", R"({"analysis":{)" + full + "}}", "missing field `success`"},
      {"no analysis", R"({"success":true})", "missing field `analysis`"},
      {"null category",
       R"({"success":true,"analysis":{"detected_task":"t","extracted_text":"x",)"
       R"("topics":[],"category":null,"sentiment":"s","confidence":1}})",
       "invalid type: null, expected a string"},
      {"string confidence",
       R"({"success":true,"analysis":{"detected_task":"t","extracted_text":)"
       R"("x","topics":[],"sentiment":"s","confidence":"0.5"}})",
       "invalid type: string \"0.5\", expected f32"},
      {"number in topics",
       R"({"success":true,"analysis":{"detected_task":"t","extracted_text":)"
       R"("x","topics":["a",1],"sentiment":"s","confidence":1}})",
       "invalid type: integer `1`, expected a string"},
      {"duplicate", R"({"success":true,"success":true})", "duplicate field `success`"},
      {"missing sentiment",
       R"({"success":true,"analysis":{"detected_task":"t","extracted_text":)"
       R"("x","topics":[],"confidence":1}})",
       "missing field `sentiment`"},
      {"not an object", R"("ok")", "expected struct AnalysisResponse"},
      {"analysis not an object", R"({"success":true,"analysis":5})",
       "expected struct AnalysisResult"},
      {"trailing text", R"({"success":true,"analysis":{)" + full + "}} x", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto r = parse_analysis_response(c.body);
    if (c.error_part.empty()) {
      EXPECT_TRUE(r.ok()) << c.name << ": " << r.error();
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.name << ": " << r.error();
    }
  }
  auto full_reply = parse_analysis_response(R"({"success":true,"analysis":{)" + full + "}}");
  EXPECT_EQ(full_reply->analysis,
            (AnalysisResult{"Coding", "x", {"a", "b"}, "Dev", "neutral", 0.75f}));
  auto defaults = parse_analysis_response(
      R"({"success":true,"analysis":{"detected_task":"","extracted_text":"","topics":[],)"
      R"("sentiment":"s","confidence":1}})");
  ASSERT_TRUE(defaults.ok()) << defaults.error();
  EXPECT_EQ(defaults->analysis.category, "Other");
  EXPECT_EQ(defaults->analysis.confidence, 1.0f);
  EXPECT_TRUE(defaults->analysis.topics.empty());
}

}  // namespace
}  // namespace zarno
