#include "shell/bridge_protocol.h"

#include <gtest/gtest.h>

namespace zarno::shell {
namespace {

using nlohmann::json;

TEST(BridgeProtocol, ParsesCallsAndRefusesMalformedMessages) {
  auto call = parse_bridge_message(R"({"id":7,"cmd":"set_idle_threshold","args":{"seconds":60}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, 7u);
  EXPECT_EQ(call->cmd, "set_idle_threshold");
  EXPECT_EQ(call->args, json({{"seconds", 60}}));

  // No args, or null args: an empty object. Other args are passed on as they are.
  EXPECT_EQ(parse_bridge_message(R"({"id":1,"cmd":"x"})")->args, json::object());
  EXPECT_EQ(parse_bridge_message(R"({"id":1,"cmd":"x","args":null})")->args, json::object());
  EXPECT_EQ(parse_bridge_message(R"({"id":1,"cmd":"x","args":[1]})")->args, json::array({1}));
  EXPECT_EQ(parse_bridge_message(R"({"id":9007199254740992,"cmd":""})")->id, 9007199254740992u);

  for (const char* bad :
       {"", "not json", "[]", "\"text\"", R"({"cmd":"x"})", R"({"id":0,"cmd":"x"})",
        R"({"id":-1,"cmd":"x"})", R"({"id":1.5,"cmd":"x"})", R"({"id":"1","cmd":"x"})",
        R"({"id":9007199254740993,"cmd":"x"})", R"({"id":1})", R"({"id":1,"cmd":5})",
        R"({"id":1,"cmd":"x"} trailing)"})
    EXPECT_FALSE(parse_bridge_message(bad)) << bad;
}

TEST(BridgeProtocol, ALoneSurrogateReadsAsTheReplacementCharacter) {
  const std::pair<std::string, std::string> cases[] = {
      {R"("search \ud800")", "search \xEF\xBF\xBD"},
      {R"("\uDC00x")", "\xEF\xBF\xBDx"},
      {R"("\ud800\ud800\udc00")", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},  // a whole pair is kept
      {R"("\\ud800")", "\\ud800"},                // an escaped backslash, no escape
      {R"("\"\ud800\"")", "\"\xEF\xBF\xBD\""},
      {R"("\u00e9\n")", "\xC3\xA9\n"},
  };
  for (const auto& [text, expected] : cases) {
    const auto call = parse_bridge_message(R"({"id":3,"cmd":"x","args":{"q":)" + text + "}}");
    ASSERT_TRUE(call) << text;
    EXPECT_FALSE(call->refusal);
    EXPECT_EQ(call->args.at("q"), expected) << text;
  }
  // In the command name too: the call then names no command and is answered as such.
  EXPECT_EQ(parse_bridge_message(R"({"id":3,"cmd":"get\udbff"})")->cmd, "get\xEF\xBF\xBD");
}

TEST(BridgeProtocol, ArgumentsThatCannotBeReadStillGetAnAnswer) {
  const std::string deep = std::string(150'000, '[') + std::string(150'000, ']');
  auto call =
      parse_bridge_message(R"({"id":5,"cmd":"delete_activity","args":{"id":)" + deep + "}}");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, 5u);
  EXPECT_EQ(call->refusal,
            "invalid args for command `delete_activity`: JSON nested deeper than 256 levels");
  call = parse_bridge_message("{\"args\":[\"\xff\"],\"cmd\":\"x\",\"id\":6}");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, 6u);
  ASSERT_TRUE(call->refusal);
  EXPECT_TRUE(call->refusal->starts_with("invalid args for command `x`: ")) << *call->refusal;
  // A number past a double's range is refused, never thrown.
  call = parse_bridge_message(R"({"id":7,"cmd":"get_recent_activities","args":{"limit":1e400}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, 7u);
  ASSERT_TRUE(call->refusal);
  EXPECT_TRUE(call->refusal->starts_with(
      "invalid args for command `get_recent_activities`: JSON number out of range: "))
      << *call->refusal;
  EXPECT_FALSE(parse_bridge_message(R"({"id":1e400,"cmd":"x"})"));
  // Without a usable id there is nobody to answer.
  EXPECT_FALSE(parse_bridge_message(R"({"cmd":"x","args":)" + deep + "}"));
  EXPECT_FALSE(parse_bridge_message(R"({"id":0,"cmd":"x","args":)" + deep + "}"));
  EXPECT_FALSE(parse_bridge_message(R"({"id":1,"cmd":"x","args":)" + deep));
}

// The value of a call as JSON text, and what is run with it.
std::string text_arg(const PageCall& call, std::string_view name) {
  for (const auto& [key, value] : call.args)
    if (key == name) return std::get<std::string>(value);
  return "(missing)";
}

TEST(BridgeProtocol, CallsCarryTheirValuesAsArgumentsBesideOneFixedBody) {
  // The web process keeps the code of every distinct script it runs: the body must be the same
  // whatever the value, which travels as JSON text.
  struct Case {
    PageCall call;
    std::string value;
  };
  const std::vector<Case> settles = {
      {settle_call(3, true, json("Tracking started")), R"("Tracking started")"},
      {settle_call(4, false, json("Command x</script> not found")),
       R"("Command x</script> not found")"},
      {settle_call(5, true, json::parse(R"({"b":[1,null],"a":true})")),
       R"({"a":true,"b":[1,null]})"},
      // Bad UTF-8 in a value never throws; it is replaced.
      {settle_call(6, true, json(std::string("a\xff") + "b")),
       "\"a\xEF\xBF\xBD"
       "b\""},
      {settle_call_json_text(7, R"([{"__proto__":{"x":1}}])"), R"([{"__proto__":{"x":1}}])"},
  };
  for (const Case& c : settles) {
    EXPECT_EQ(c.call.body, settles[0].call.body);
    EXPECT_EQ(text_arg(c.call, "value"), c.value);
  }
  EXPECT_EQ(settles[0].call.body,
            "window.__zarnoBridge&&window.__zarnoBridge.settle(id,ok===1,JSON.parse(value));");
  EXPECT_EQ(std::get<double>(settles[1].call.args[0].second), 4);
  EXPECT_EQ(std::get<double>(settles[1].call.args[1].second), 0);
  EXPECT_EQ(std::get<double>(settles[4].call.args[1].second), 1);

  const PageCall fetch = fetch_answer_call(8, "zarno://app/__answer/t");
  EXPECT_EQ(fetch.body, "window.__zarnoBridge&&window.__zarnoBridge.fetch(id,url);");
  EXPECT_EQ(text_arg(fetch, "url"), "zarno://app/__answer/t");

  const PageCall settings = emit_call("show-settings", nullptr);
  const PageCall other = emit_call("a\"b", json::object());
  EXPECT_EQ(settings.body, other.body);
  EXPECT_EQ(settings.body,
            "window.__zarnoBridge&&window.__zarnoBridge.emit(name,JSON.parse(payload));");
  EXPECT_EQ(text_arg(settings, "name"), "show-settings");
  EXPECT_EQ(text_arg(settings, "payload"), "null");
  EXPECT_EQ(text_arg(other, "name"), "a\"b");
  EXPECT_EQ(text_arg(other, "payload"), "{}");
}

}  // namespace
}  // namespace zarno::shell
