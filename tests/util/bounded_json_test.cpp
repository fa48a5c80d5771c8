#include "util/bounded_json.h"

#include <gtest/gtest.h>

#include <string>

namespace zarno {
namespace {

std::string arrays(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }
std::string objects(size_t levels) {
  std::string text;
  for (size_t i = 0; i < levels; ++i) text += R"({"a":)";
  text += "1";
  text += std::string(levels, '}');
  return text;
}

TEST(BoundedJson, BuildsATreeOnlyWithinTheBound) {
  EXPECT_TRUE(parse_bounded_json(arrays(kMaxJsonDepth)).ok());
  EXPECT_TRUE(parse_bounded_json(objects(kMaxJsonDepth)).ok());
  EXPECT_TRUE(parse_bounded_json("[1,[2,[3]],{}]", 3).ok());
  EXPECT_EQ(parse_bounded_json("[1,[2,[3]],{}]", 2).error(), "JSON nested deeper than 2 levels");
  EXPECT_EQ(parse_bounded_json(R"({"a":[{"b":1}]})", 2).error(),
            "JSON nested deeper than 2 levels");
  // Far past the bound the text is still read through without a tree, so nothing recurses.
  for (const std::string& deep : {arrays(kMaxJsonDepth + 1), arrays(150'000), objects(150'000)}) {
    const auto parsed = parse_bounded_json(deep);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), "JSON nested deeper than 256 levels");
    EXPECT_EQ(parsed.error(), too_deep_json_error());
  }
}

TEST(BoundedJson, MalformedTextGivesTheReadersDescription) {
  const auto parsed = parse_bounded_json("{\"a\":");
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error(),
            "parse error at line 1, column 6: syntax error while parsing value - unexpected end "
            "of input; expected '[', '{', or a literal");
  EXPECT_FALSE(parse_bounded_json(arrays(150'000).substr(0, 200'000)).ok());
  // Well-formed, but a number no double holds: an error, never an exception.
  for (const char* huge : {R"({"limit":1e400})", "[-1e400]", "1E999"}) {
    const auto overflow = parse_bounded_json(huge);
    ASSERT_FALSE(overflow.ok()) << huge;
    EXPECT_TRUE(overflow.error().starts_with("JSON number out of range: number overflow parsing"))
        << overflow.error();
    EXPECT_TRUE(is_unbuilt_json_error(overflow.error()));
  }
  EXPECT_TRUE(is_unbuilt_json_error(too_deep_json_error()));
  EXPECT_FALSE(is_unbuilt_json_error(parsed.error()));
  const auto value = parse_bounded_json(R"({"b":[1,"x"],"a":null})");
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_EQ(value->dump(), R"({"a":null,"b":[1,"x"]})");
}

}  // namespace
}  // namespace zarno
