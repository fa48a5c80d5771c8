#include "sync/portal_sync.h"

#include <gtest/gtest.h>

#include "sync/sync_world.h"
#include "util/console.h"

namespace zarno {
namespace {

using testing::ScriptedReply;
using testing::SyncWorld;

ActivityPayload activity(int64_t id) {
  ActivityPayload p;
  p.user_id = "user-1";
  p.app_name = "code";
  p.synced_from_local_id = id;
  return p;
}

TEST(PostPortalSyncTest, PostsSortedActivitiesWithTheApiKey) {
  SyncWorld world;
  auto manager = world.manager();
  manager.portal_url = world.portal.url() + "///";
  const std::vector<ActivityPayload> list{activity(1), activity(2)};
  ASSERT_TRUE(
      post_portal_sync(manager, "key-9", std::span<const ActivityPayload>(list), std::nullopt).ok());
  const auto req = world.portal.requests().at(0);
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/api/desktop/sync");
  EXPECT_EQ(req.header("X-API-Key"), "key-9");
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  EXPECT_FALSE(req.has_header("Authorization"));
  EXPECT_TRUE(req.body.starts_with(R"({"activities":[{"app_name":"code","category":null,)"))
      << req.body;
  EXPECT_NE(req.body.find(R"("user_timezone":null,"window_title":null},{"app_name")"),
            std::string::npos);
  const auto body = req.json();
  ASSERT_EQ(body.size(), 1u);
  EXPECT_EQ(body["activities"][1]["synced_from_local_id"], 2);
}

TEST(PostPortalSyncTest, AiContextsAloneAndBothInOneBody) {
  SyncWorld world;
  const auto manager = world.manager();
  AIContextPayload context;
  context.id = "x";
  context.confidence = 0.0;
  ASSERT_TRUE(post_portal_sync(manager, "k", std::nullopt,
                               std::span<const AIContextPayload>(&context, 1))
                  .ok());
  EXPECT_TRUE(world.portal.requests().at(0).body.starts_with(
      R"({"ai_contexts":[{"category":"","confidence":0.0,"detected_task":"")"));
  const auto a = activity(1);
  ASSERT_TRUE(post_portal_sync(manager, "k", std::span<const ActivityPayload>(&a, 1),
                               std::span<const AIContextPayload>(&context, 1))
                  .ok());
  const auto both = world.portal.requests().at(1).json();
  EXPECT_EQ(both.size(), 2u);
  EXPECT_TRUE(world.portal.requests().at(1).body.starts_with(R"({"activities":)"));
}

TEST(PostPortalSyncTest, ClassifiesTheReplies) {
  struct Case {
    ScriptedReply reply;
    std::string error;       // "" for success
    std::string err_line;    // "" for none
  } cases[] = {
      {ScriptedReply::text(201, "created"), "", ""},
      {ScriptedReply::text(207, ""), "", ""},
      {ScriptedReply::text(207, R"({"ok":true})"), "", ""},
      {ScriptedReply::text(207, R"([1,2])"), "", ""},
      {ScriptedReply::text(207, R"({"errors":[]})"), "Portal sync partial failure: []",
       "⚠️ Portal sync partial failure: []"},
      {ScriptedReply::text(207, R"({"errors":null})"), "Portal sync partial failure: null",
       "⚠️ Portal sync partial failure: null"},
      {ScriptedReply::text(207, R"({"errors":[{"id":3,"msg":"bad"}]})"),
       R"(Portal sync partial failure: [{"id":3,"msg":"bad"}])",
       R"(⚠️ Portal sync partial failure: [{"id":3,"msg":"bad"}])"},
      // Nested too deep to be read, the reply may list errors: nothing counts as synced.
      {ScriptedReply::text(
           207, R"({"errors":)" + std::string(150'000, '[') + std::string(150'000, ']') + "}"),
       "Portal sync partial failure: JSON nested deeper than 256 levels",
       "⚠️ Portal sync partial failure: JSON nested deeper than 256 levels"},
      // A number no double holds: the reply may list errors, nothing counts as synced.
      {ScriptedReply::text(207, R"({"errors":[{"id":1e400}]})"),
       "Portal sync partial failure: JSON number out of range: number overflow parsing '1e400'",
       "⚠️ Portal sync partial failure: JSON number out of range: number overflow parsing "
       "'1e400'"},
      // A long list or body is cut at 1 KB in the error and the line.
      {ScriptedReply::text(207, R"({"errors":[")" + std::string(3000, 'e') + R"("]})"),
       R"(Portal sync partial failure: [")" + std::string(1022, 'e') +
           "… [cut: 3004 bytes in all]",
       R"(⚠️ Portal sync partial failure: [")" + std::string(1022, 'e') +
           "… [cut: 3004 bytes in all]"},
      {ScriptedReply::text(500, std::string(5000, 'x')),
       "Portal sync failed (500 Internal Server Error): " + std::string(1024, 'x') +
           "… [cut: 5000 bytes in all]",
       ""},
      {ScriptedReply::text(401, "Invalid API key"),
       "Portal sync failed (401 Unauthorized): Invalid API key", ""},
      {ScriptedReply::text(599, ""), "Portal sync failed (599 <unknown status code>): ", ""},
  };
  for (const auto& c : cases) {
    SyncWorld world;
    world.portal.set_reply("POST", "/api/desktop/sync", c.reply);
    const auto a = activity(1);
    console::Capture capture;
    const auto status =
        post_portal_sync(world.manager(), "k", std::span<const ActivityPayload>(&a, 1),
                         std::nullopt);
    EXPECT_EQ(status.ok() ? "" : status.error(), c.error) << c.reply.body.substr(0, 80);
    EXPECT_EQ(capture.err_text(), c.err_line.empty() ? "" : c.err_line + "\n")
        << c.reply.body.substr(0, 80);
  }
}

TEST(PostPortalSyncTest, UnusablePortalAddressesFailToSend) {
  SyncWorld world;
  auto manager = world.manager();
  const auto a = activity(1);
  for (const std::string& url : {std::string(""), testing::unused_local_url()}) {
    manager.portal_url = url;
    const auto status =
        post_portal_sync(manager, "k", std::span<const ActivityPayload>(&a, 1), std::nullopt);
    EXPECT_FALSE(status.ok()) << url;
  }
}

TEST(ScreenshotStatsTest, SendsTheSixCountsSortedAndPrintsAndReturnsOnlyFailures) {
  SyncWorld world;
  const auto manager = world.manager();
  console::Capture capture;
  const ScreenshotStats stats{
      .total = 6, .analyzed = 3, .pending = 2, .duplicates = 1, .deleted = 0};
  EXPECT_TRUE(send_screenshot_stats(manager, "k", "2024-01-15", stats).ok());
  const auto req = world.portal.requests().at(0);
  EXPECT_EQ(req.target, "/api/desktop/sync");
  EXPECT_EQ(req.header("X-API-Key"), "k");
  EXPECT_EQ(req.body,
            R"({"screenshot_stats":{"analyzed":3,"date":"2024-01-15","deleted":0,)"
            R"("duplicates":1,"pending":2,"total":6}})");
  EXPECT_TRUE(capture.lines().empty());

  world.portal.set_reply("POST", "/api/desktop/sync", ScriptedReply::text(500, "db down"));
  const Status failed = send_screenshot_stats(manager, "k", "2024-01-15", stats);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Screenshot stats sync failed (500 Internal Server Error): db down");
  EXPECT_EQ(capture.err_lines(),
            (std::vector<std::string>{
                "⚠️ Screenshot stats sync failed (500 Internal Server Error): db down"}));

  capture.clear();
  auto unreachable = world.manager();
  unreachable.portal_url = testing::unused_local_url();
  EXPECT_FALSE(send_screenshot_stats(unreachable, "k", "2024-01-15", stats).ok());
  ASSERT_EQ(capture.err_lines().size(), 1u);
  EXPECT_TRUE(capture.err_lines()[0].starts_with("⚠️ Screenshot stats sync failed: "));
}

}  // namespace
}  // namespace zarno
