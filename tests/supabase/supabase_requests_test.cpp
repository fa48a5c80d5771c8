#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fixtures/scripted_server.h"
#include "supabase/supabase_client.h"
#include "util/console.h"

namespace zarno {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedReply;
using testing::ScriptedServer;

constexpr const char* kLoginReply =
    R"({"access_token":"new-at","refresh_token":"new-rt","token_type":"bearer",)"
    R"("user":{"id":"u-1","email":"a@b.c","role":"authenticated"}})";

struct Backend {
  ScriptedServer server;
  SupabaseClient client{server.url(), "anon-key"};
};

TEST(SupabaseAuthTest, PasswordSignInSendsTheRequestAndKeepsTheToken) {
  Backend b;
  b.server.set_reply("POST", "/auth/v1/token", ScriptedReply::text(200, kLoginReply));
  const auto login = b.client.sign_in_with_password("a@b.c", "p\"w");
  ASSERT_TRUE(login.ok()) << login.error();
  EXPECT_EQ(login->user, (User{"u-1", "a@b.c"}));
  EXPECT_EQ(login->refresh_token, "new-rt");
  EXPECT_EQ(b.client.access_token, "new-at");

  const auto req = b.server.requests().at(0);
  EXPECT_EQ(req.target, "/auth/v1/token?grant_type=password");
  EXPECT_EQ(req.body, R"({"email":"a@b.c","password":"p\"w"})");
  EXPECT_EQ(req.header("apikey"), "anon-key");
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  EXPECT_FALSE(req.has_header("Authorization"));
}

// The password, the tokens and the rows never go over plain http to another computer: each
// request is refused before it is sent, and the error names the setting to change.
TEST(SupabaseAuthTest, PlainHttpToAnotherHostIsRefusedBeforeSending) {
  SupabaseClient client("http://backend.example:1", "anon-key");
  client.access_token = "at";
  const std::string refused =
      "Refusing plain http to backend.example: set SUPABASE_URL to an https:// address";
  EXPECT_EQ(client.sign_in_with_password("a@b.c", "pw").error(), refused);
  EXPECT_EQ(client.refresh_backend_token("rt").error(), refused);
  EXPECT_EQ(client.get_user_profile("u-1").error(), refused);
  EXPECT_EQ(client.delete_remote_rows("activities", "id=eq.1").error(), refused);
}

TEST(SupabaseAuthTest, FailuresKeepTheEarlierToken) {
  Backend b;
  b.client.access_token = "old";
  b.server.set_reply("POST", "/auth/v1/token",
                 ScriptedReply::text(400, R"({"error":"invalid_grant"})"));
  auto login = b.client.sign_in_with_password("a@b.c", "wrong");
  ASSERT_FALSE(login.ok());
  EXPECT_EQ(login.error(), R"(Login failed: {"error":"invalid_grant"})");
  auto refresh = b.client.refresh_backend_token("revoked");
  ASSERT_FALSE(refresh.ok());
  EXPECT_EQ(refresh.error(), R"(Token refresh failed: {"error":"invalid_grant"})");
  EXPECT_EQ(b.server.requests().at(1).target, "/auth/v1/token?grant_type=refresh_token");
  EXPECT_EQ(b.server.requests().at(1).body, R"({"refresh_token":"revoked"})");

  // 2xx replies that are not a complete LoginResponse.
  b.server.set_reply("POST", "/auth/v1/token",
                 ScriptedReply::text(200, R"({"access_token":"x","user":{"id":"u","email":"e"}})"));
  refresh = b.client.refresh_backend_token("rt");
  ASSERT_FALSE(refresh.ok());
  EXPECT_EQ(refresh.error(),
            "error decoding response body: missing field `refresh_token` at line 1 column 50");
  b.server.set_reply("POST", "/auth/v1/token",
                 ScriptedReply::text(200, R"({"access_token":"x","refresh_token":"y","user":5})"));
  refresh = b.client.refresh_backend_token("rt");
  ASSERT_FALSE(refresh.ok());
  EXPECT_NE(refresh.error().find("expected struct User"), std::string::npos) << refresh.error();
  EXPECT_EQ(b.client.access_token, "old");

  SupabaseClient unreachable(testing::unused_local_url(), "k");
  EXPECT_FALSE(unreachable.sign_in_with_password("a", "b").ok());
  EXPECT_FALSE(unreachable.access_token);
}

TEST(SupabaseRestTest, RestRequestsWithoutTokenSendNothing) {
  Backend b;
  console::Capture capture;
  const std::string expected = "Not authenticated. Please login first.";
  EXPECT_EQ(b.client.get_user_profile("u").error(), expected);
  EXPECT_EQ(b.client.delete_remote_rows("activities", "a=eq.1").error(), expected);
  EXPECT_TRUE(capture.out_lines().empty());
  EXPECT_EQ(b.server.request_count(), 0u);
}

TEST(SupabaseRestTest, ProfileReturnsTheFirstRowOrFails) {
  Backend b;
  b.client.access_token = "at";
  b.server.set_reply("GET", "/rest/v1/users",
                 ScriptedReply::text(200, R"([{"id":"u&1","organization_id":"o",)"
                                          R"("organizations":{"name":"Org"}},{"id":"x"}])"));
  auto profile = b.client.get_user_profile("u&1");
  ASSERT_TRUE(profile.ok()) << profile.error();
  EXPECT_EQ(profile->organization_id, "o");
  const auto req = b.server.requests().at(0);
  EXPECT_EQ(req.target, "/rest/v1/users?id=eq.u%261&select=*,organizations(name)");
  EXPECT_EQ(req.header("Authorization"), "Bearer at");
  EXPECT_EQ(req.header("apikey"), "anon-key");

  b.server.set_reply("GET", "/rest/v1/users", ScriptedReply::text(200, "[]"));
  EXPECT_EQ(b.client.get_user_profile("u").error(), "User profile not found");
  const std::string expired = R"({"code":"PGRST303","message":"JWT expired"})";
  b.server.set_reply("GET", "/rest/v1/users", ScriptedReply::text(401, expired));
  EXPECT_EQ(b.client.get_user_profile("u").error(), "Failed to get profile: " + expired);
  b.server.set_reply("GET", "/rest/v1/users", ScriptedReply::text(200, R"({"id":"u"})"));
  EXPECT_EQ(b.client.get_user_profile("u").error(),
            "error decoding response body: invalid type: map, expected a sequence at line 1 "
            "column 0");
}

TEST(SupabaseRestTest, ProfileRowsTakeTheFirstRowsOrganisationWhenItIsAText) {
  const std::pair<std::string, std::optional<UserProfile>> cases[] = {
      {"[]", std::nullopt},
      {R"([{"organization_id":"o"},{"organization_id":"p"}])", UserProfile{"o"}},
      {R"([{"organization_id":7}])", UserProfile{}},
      {R"([{"organization_id":null,"organizations":{"name":"Org"}}])", UserProfile{}},
      {R"([{"organization_id":7,"organization_id":"o"}])", UserProfile{"o"}},
      {R"(["row",{"organization_id":"o"}])", UserProfile{}},
  };
  for (const auto& [body, expected] : cases) {
    const auto rows = parse_user_profile_rows(body);
    ASSERT_TRUE(rows.ok()) << body << ": " << rows.error();
    EXPECT_EQ(*rows, expected) << body;
  }
  for (const char* bad : {"", "{}", "[", R"([{"organization_id":"o"}] [])", "[1,]"})
    EXPECT_FALSE(parse_user_profile_rows(bad).ok()) << bad;
}

TEST(SupabaseRestTest, DeleteSendsTheEncodedFilterAndTakesAny2xx) {
  Backend b;
  b.client.access_token = "at";
  b.server.set_reply("DELETE", "/rest/v1/activities", ScriptedReply::text(204, ""));
  const int64_t one[] = {42};
  const int64_t several[] = {3, 7, 12};
  ASSERT_TRUE(
      b.client.delete_remote_rows("activities", activity_delete_filter(one, "host-a", "u-1")).ok());
  ASSERT_TRUE(
      b.client
          .delete_remote_rows("activities", activity_delete_filter(several, "my pc&x=1#", "u 1"))
          .ok());
  const auto reqs = b.server.requests();
  EXPECT_EQ(reqs.at(0).method, "DELETE");
  EXPECT_EQ(reqs.at(0).target,
            "/rest/v1/activities?synced_from_local_id=eq.42&device_id=eq.host-a&user_id=eq.u-1");
  EXPECT_EQ(reqs.at(0).header("Authorization"), "Bearer at");
  EXPECT_EQ(reqs.at(0).body, "");
  EXPECT_EQ(reqs.at(1).target,
            "/rest/v1/activities?synced_from_local_id=in.(3,7,12)&device_id=eq.my%20pc%26x%3D1%23"
            "&user_id=eq.u%201");

  b.server.set_reply("DELETE", "/rest/v1/activities", ScriptedReply::text(403, "denied"));
  EXPECT_EQ(b.client.delete_remote_rows("activities", "x=eq.1").error(),
            "Failed to delete: denied");
}

}  // namespace
}  // namespace zarno
