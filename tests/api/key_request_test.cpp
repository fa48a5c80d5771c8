#include "api/key_request.h"

#include <gtest/gtest.h>

#include "fixtures/scripted_server.h"
#include "util/console.h"

namespace zarno {
namespace {

using testing::ScriptedReply;
using testing::ScriptedServer;

const std::string kPortalKey = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";

class KeyRequest : public ::testing::Test {
 protected:
  ScriptedServer server_;
  console::Capture capture_;
};

// The request's form, and a usable reply's key; nothing about a cache.
TEST_F(KeyRequest, AsksForTheDeviceWithTheBearerToken) {
  server_.reply("GET", "/api/encryption-keys",
                ScriptedReply::json(200, {{"encryption_key", kPortalKey}, {"device_id", "d"}}));
  auto key = fetch_device_key(server_.url(), "tok-1", "device-my host&x");
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_EQ(*key, kPortalKey);
  const auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].target, "/api/encryption-keys?device_id=device-my%20host%26x");
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(reqs[0].body, "");
  EXPECT_EQ(capture_.out_lines(),
            (std::vector<std::string>{"🔑 Fetching encryption key from server...",
                                      "✅ Encryption key fetched successfully"}));
}

TEST_F(KeyRequest, ServerFailures) {
  // A refused status: the status text and the body.
  server_.set_reply("GET", "/api/encryption-keys", ScriptedReply::text(403, "no device for you"));
  auto r = fetch_device_key(server_.url(), "tok", "device-x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "API returned 403 Forbidden: no device for you");

  // A body that is not the reply record: at most 100 characters, cut between characters, and
  // the key never shown.
  std::string multibyte;
  for (int i = 0; i < 120; ++i) multibyte += "\xc3\xa9";
  const std::pair<std::string, std::string> bodies[] = {
      {"not json at all", "not json at all"},
      {multibyte, multibyte.substr(0, 200)},
      {R"({"encryption_key":")" + kPortalKey + R"("})", R"({"encryption_key":"***"})"},
      {"<html>" + kPortalKey + "</html>", "<html>***</html>"},
      {R"({"encryption_key":")" + kPortalKey + R"(", "device_id": 5})",
       R"({"encryption_key":"***", "device_id": 5})"},
  };
  for (const auto& [body, preview] : bodies) {
    server_.set_reply("GET", "/api/encryption-keys", ScriptedReply::text(200, body));
    r = fetch_device_key(server_.url(), "tok", "device-x");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("Failed to parse response: ")) << r.error();
    EXPECT_TRUE(r.error().ends_with(" - Body: " + preview)) << r.error();
    EXPECT_EQ(r.error().find(kPortalKey), std::string::npos);
  }
  // Without device_id the reply is refused even with a valid key.
  server_.set_reply("GET", "/api/encryption-keys",
                    ScriptedReply::json(200, {{"encryption_key", kPortalKey}}));
  r = fetch_device_key(server_.url(), "tok", "device-x");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("missing field `device_id`"), std::string::npos) << r.error();

  // A fetched key that is not 64 hex digits is an error.
  for (const std::string& bad : {std::string(""), std::string(63, 'a'), std::string(64, 'g')}) {
    server_.set_reply("GET", "/api/encryption-keys",
                      ScriptedReply::json(200, {{"encryption_key", bad}, {"device_id", "d"}}));
    r = fetch_device_key(server_.url(), "tok", "device-x");
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), "Invalid encryption key from server: expected 64 hexadecimal digits");
  }
  for (const auto& line : capture_.out_lines()) EXPECT_EQ(line.find(kPortalKey), std::string::npos);
}

}  // namespace
}  // namespace zarno
