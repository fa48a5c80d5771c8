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

TEST(BridgeProtocol, ScriptsCarryTheValueAsJson) {
  EXPECT_EQ(settle_script(3, true, json("Tracking started")),
            R"(window.__zarnoBridge&&window.__zarnoBridge.settle(3,true,"Tracking started");)");
  EXPECT_EQ(settle_script(4, false, json("Command x</script> not found")),
            "window.__zarnoBridge&&window.__zarnoBridge.settle(4,false,"
            "\"Command x</script> not found\");");
  EXPECT_EQ(
      settle_script(5, true, json::parse(R"({"b":[1,null],"a":true})")),
      R"(window.__zarnoBridge&&window.__zarnoBridge.settle(5,true,{"a":true,"b":[1,null]});)");
  // Bad UTF-8 in a value never throws; it is replaced.
  EXPECT_EQ(settle_script(6, true, json(std::string("a\xff") + "b")),
            "window.__zarnoBridge&&window.__zarnoBridge.settle(6,true,\"a\xEF\xBF\xBD"
            "b\");");
  EXPECT_EQ(emit_script("show-settings", nullptr),
            R"(window.__zarnoBridge&&window.__zarnoBridge.emit("show-settings",null);)");
  EXPECT_EQ(emit_script("a\"b", json::object()),
            R"(window.__zarnoBridge&&window.__zarnoBridge.emit("a\"b",{});)");
}

}  // namespace
}  // namespace zarno::shell
