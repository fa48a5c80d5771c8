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
