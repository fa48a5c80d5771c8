#include "sync/backend_upserts.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "fixtures/scripted_server.h"
#include "util/console.h"

namespace zarno {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedReply;
using testing::ScriptedServer;

// The rows and the token never go over plain http to another computer, and without a token
// nothing is sent (the AI contexts' first line is printed before the check).
TEST(SupabaseUpsertTest, RefusedOrUnauthenticatedUpsertsSendNothing) {
  auto remote = make_shared_guarded<SupabaseClient>("http://backend.example:1", "anon-key");
  remote->lock()->access_token = "at";
  const std::string refused =
      "Refusing plain http to backend.example: set SUPABASE_URL to an https:// address";
  EXPECT_EQ(upsert_activities(remote, {}).error(), refused);
  const AIContextPayload one{};
  EXPECT_EQ(upsert_ai_contexts(remote, std::span(&one, 1)).error(), refused);

  ScriptedServer server;
  console::Capture capture;
  const std::string expected = "Not authenticated. Please login first.";
  auto shared = std::make_shared<Guarded<SupabaseClient>>(server.url(), "anon-key");
  ActivityPayload activity;
  EXPECT_EQ(upsert_activities(shared, {&activity, 1}).error(), expected);
  AIContextPayload context;
  EXPECT_EQ(upsert_ai_contexts(shared, {&context, 1}).error(), expected);
  EXPECT_EQ(capture.out_lines(),
            (std::vector<std::string>{"🤖 Syncing 1 AI contexts to Supabase..."}));
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(SupabaseUpsertTest, ActivitiesGoAsOneCompactArray) {
  ScriptedServer server;
  auto shared = std::make_shared<Guarded<SupabaseClient>>(server.url(), "anon-key");
  shared->lock()->access_token = "at";
  server.set_reply("POST", "/rest/v1/activities", ScriptedReply::text(201, ""));
  std::vector<ActivityPayload> payloads(2);
  payloads[0].app_name = "a";
  payloads[1].app_name = "b";
  console::Capture capture;
  ASSERT_TRUE(upsert_activities(shared, payloads).ok());
  EXPECT_EQ(capture.out_lines(),
            (std::vector<std::string>{"✅ Synced 2 activities successfully"}));
  const auto req = server.requests().at(0);
  EXPECT_EQ(req.target,
            "/rest/v1/activities?on_conflict=user_id,timestamp,app_name,window_title");
  EXPECT_EQ(req.body, to_compact_json(std::span<const ActivityPayload>(payloads)));
  EXPECT_EQ(req.header("Prefer"), "resolution=merge-duplicates");
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  EXPECT_EQ(req.header("Authorization"), "Bearer at");
  EXPECT_EQ(req.header("apikey"), "anon-key");

  capture.clear();
  server.set_reply("POST", "/rest/v1/activities", ScriptedReply::text(409, "conflict"));
  EXPECT_EQ(upsert_activities(shared, payloads).error(), "Sync failed: conflict");
  EXPECT_EQ(capture.out_lines(), (std::vector<std::string>{"❌ Sync error response: conflict"}));
}

// A backend that takes the rows and never answers holds the client's lock for nobody: the token is
// cleared (as a logout does) while the upsert still waits.
TEST(SupabaseUpsertTest, ASilentBackendHoldsNoLockWhileTheRowsGoOut) {
  ScriptedServer server;
  auto shared = std::make_shared<Guarded<SupabaseClient>>(server.url(), "anon-key");
  {
    auto client = shared->lock();
    client->access_token = "at";
    client->http_client = http::HttpClient(http::ClientOptions{.total_timeout = 3s});
  }
  ScriptedReply silent = ScriptedReply::text(201, "");
  silent.delay = std::chrono::hours(1);
  server.set_reply("POST", "/rest/v1/activities", silent);
  server.set_reply("POST", "/rest/v1/ai_contexts", silent);
  std::vector<ActivityPayload> rows(1);
  std::vector<AIContextPayload> contexts(1);
  for (const bool activities : {true, false}) {
    server.clear_requests();
    shared->lock()->access_token = "at";
    std::thread upsert([&] {
      (void)(activities ? upsert_activities(shared, rows) : upsert_ai_contexts(shared, contexts));
    });
    ASSERT_TRUE(server.wait_for_requests(1, 5s));
    const auto start = std::chrono::steady_clock::now();
    shared->with([](SupabaseClient& client) { client.access_token.reset(); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << activities;
    upsert.join();
  }
}

TEST(SupabaseUpsertTest, AiContextsPrintAPreviewCutAtACharacter) {
  ScriptedServer server;
  auto shared = std::make_shared<Guarded<SupabaseClient>>(server.url(), "anon-key");
  shared->lock()->access_token = "at";
  const std::vector<AIContextPayload> payloads(3);
  console::Capture capture;
  ASSERT_TRUE(upsert_ai_contexts(shared, {}).ok());
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_TRUE(capture.lines().empty());

  struct Case {
    std::string body;
    std::string preview;
  } cases[] = {
      {std::string(250, 'x'), std::string(200, 'x') + "..."},
      {std::string(200, 'y'), std::string(200, 'y')},
      {std::string(198, 'z') + "\xe2\x82\xac" + "tail", std::string(198, 'z') + "..."},
  };
  for (const auto& c : cases) {
    capture.clear();
    server.set_reply("POST", "/rest/v1/ai_contexts", ScriptedReply::text(201, c.body));
    ASSERT_TRUE(upsert_ai_contexts(shared, payloads).ok());
    EXPECT_EQ(capture.out_lines(),
              (std::vector<std::string>{"🤖 Syncing 3 AI contexts to Supabase...",
                                        "✅ Synced 3 AI contexts successfully",
                                        "📥 Supabase response: " + c.preview}));
  }
  const auto req = server.requests().back();
  EXPECT_EQ(req.target, "/rest/v1/ai_contexts?on_conflict=id");
  EXPECT_EQ(req.header("Prefer"), "resolution=merge-duplicates,return=representation");
  EXPECT_EQ(nlohmann::json::parse(req.body).size(), 3u);

  capture.clear();
  server.set_reply("POST", "/rest/v1/ai_contexts", ScriptedReply::text(400, "bad"));
  EXPECT_EQ(upsert_ai_contexts(shared, payloads).error(), "AI context sync failed: bad");
  EXPECT_EQ(capture.out_lines().back(), "❌ AI context sync error: bad");
}

}  // namespace
}  // namespace zarno
