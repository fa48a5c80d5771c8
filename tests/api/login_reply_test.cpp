#include "api/login_reply.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace zarno {
namespace {

using Text = std::optional<std::string>;

PortalLoginReply reply(Text api_key = {}, Text id = {}, Text email = {}, Text org_id = {},
                       Text org_name = {}) {
  return {std::move(api_key), std::move(id), std::move(email), std::move(org_id),
          std::move(org_name)};
}

// A value nested `levels` arrays deep: 2 bytes a level.
std::string nested(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(PortalLoginReply, TakesStringMembersAndTreatsAnythingElseAsMissing) {
  struct Case {
    std::string body;
    PortalLoginReply expected;
  };
  const Case cases[] = {
      {R"({"api_key":"k","user":{"id":"u","email":"e","organization_id":"o",)"
       R"("organization_name":"O","role":"x"},"extra":[1,{"a":null}]})",
       reply("k", "u", "e", "o", "O")},
      // Values of another type count as missing; so does a user that is no object.
      {R"({"api_key":5,"user":{"id":42,"email":null,"organization_id":{}}})", reply()},
      {R"({"api_key":"k","user":["u","e"]})", reply("k")},
      {R"(["api_key","k"])", reply()},
      {R"("text")", reply()},
      // Of a repeated member the last counts, a repeated user whole.
      {R"({"api_key":"a","api_key":"b"})", reply("b")},
      {R"({"api_key":"a","api_key":1})", reply()},
      {R"({"user":{"id":"u","email":"e"},"user":{"email":"f"}})", reply({}, {}, "f")},
      // Nesting of any depth in members that are not read: read whole, without a tree.
      {R"({"api_key":"k","user":{"id":"u","email":"e","deep":)" + nested(150'000) + "}}",
       reply("k", "u", "e")},
      {R"({"api_key":"k","user":)" + nested(150'000) + "}", reply("k")},
      {nested(150'000), reply()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 120));
    const auto read = parse_portal_login_reply(c.body);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, c.expected);
  }
}

TEST(PortalLoginReply, TextThatIsNotOneJsonValueFails) {
  const std::pair<std::string, std::string> cases[] = {
      {"not json", "expected ident at line 1 column 2"},
      {"<html>", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"api_key":"k"} x)", "trailing characters at line 1 column 17"},
      {R"({"api_key":"k\ud800"})", "unexpected end of hex escape at line 1 column 20"},
      {"{\"user\":" + nested(150'000).substr(0, 150'000), "EOF while parsing a list"},
  };
  for (const auto& [body, error] : cases) {
    const auto read = parse_portal_login_reply(body);
    ASSERT_FALSE(read.ok()) << body.substr(0, 80);
    EXPECT_TRUE(read.error().starts_with(error)) << read.error();
  }
}

}  // namespace
}  // namespace zarno
