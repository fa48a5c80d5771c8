#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "state/app_state.h"
#include "commands/builtin_commands.h"
#include "db/database.h"
#include "encryption/credentials.h"
#include "fixtures/eventually.h"
#include "fixtures/parked_tasks.h"
#include "fixtures/portal_command_world.h"
#include "util/background_thread.h"
#include "util/base64.h"
#include "util/console.h"

namespace zarno {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ScopedEnv;
using testing::ScriptedReply;
using Lines = std::vector<std::string>;

constexpr const char* kAnalyze = "/api/ai/analyze-screenshot";

Config config_with_ai(bool enabled) {
  Config config = default_config();
  config.features.ai_analysis.enabled = enabled;
  return config;
}

json analysis(double confidence, std::vector<std::string> topics) {
  return {{"success", true},
          {"analysis",
           {{"detected_task", "Reviewing a pull request"},
            {"extracted_text", "diff --git"},
            {"topics", std::move(topics)},
            {"category", "Development"},
            {"sentiment", "focused"},
            {"confidence", confidence}}}};
}

class AiCommands : public ::testing::Test, protected testing::PortalCommandWorld {
 protected:
  explicit AiCommands(bool ai_enabled = true) : PortalCommandWorld(config_with_ai(ai_enabled)) {}

  void SetUp() override { commands::register_ai_commands(harness.registry, cs.services); }
  void TearDown() override {
    cs.state.ai_processing_enabled->set(false);
    EXPECT_TRUE(testing::wake_until_background_threads_end(*cs.clock, cs.threads_before));
  }

  // `n` pending captures one minute apart from 08:00, ids 1..n, image "img{id}".
  void add_screenshots(int n) {
    auto db = cs.state.db->lock();
    for (int i = 1; i <= n; ++i) {
      const std::string image = fmt::format("img{}", i);
      ASSERT_TRUE(db->insert_screenshot(
                        fmt::format("2024-01-15T08:{:02}:00.000Z", i),
                        std::span(reinterpret_cast<const uint8_t*>(image.data()), image.size()), i,
                        fmt::format("title {}", i), "code.exe", false)
                      .ok());
    }
  }
  // Replies with `reply` after the analysis took `ms` of the test clock.
  void portal_answers(json reply, std::chrono::milliseconds ms = 0ms) {
    server.reply_with("POST", kAnalyze, [this, reply, ms](const testing::RecordedRequest&) {
      cs.clock->advance(ms);
      return ScriptedReply::json(200, reply);
    });
  }
  std::vector<std::string> column(const std::string& sql) { return probe.column(sql); }

  testing::SqliteProbe probe = cs.probe();
};

TEST_F(AiCommands, TheSwitchStartsOneTaskAndReportsTheFlag) {
  store_api_key();
  EXPECT_EQ(harness.call("is_ai_processing_enabled").value, false);
  EXPECT_EQ(harness.call("enable_ai_processing").value, "AI processing enabled");
  EXPECT_TRUE(printed("🤖🤖🤖 AI PROCESSING ENABLED 🤖🤖🤖"));
  EXPECT_EQ(cs.state.generations.ai->current(), 1u);
  EXPECT_EQ(harness.call("is_ai_processing_enabled").value, true);

  console.clear();
  EXPECT_EQ(harness.call("enable_ai_processing").value, "AI processing already running");
  EXPECT_EQ(cs.state.generations.ai->current(), 1u) << "no second task";
  EXPECT_FALSE(printed("🤖🤖🤖 AI PROCESSING ENABLED 🤖🤖🤖"));

  for (int i = 0; i < 2; ++i) {
    console.clear();
    EXPECT_EQ(harness.call("disable_ai_processing").value, "AI processing disabled");
    EXPECT_TRUE(printed("⭕⭕⭕ AI PROCESSING DISABLED ⭕⭕⭕"));
    EXPECT_EQ(harness.call("is_ai_processing_enabled").value, false);
  }
}

// However fast the switch is flipped, one batch is analysed once: a task that became stale while
// it read its batch sends nothing, and one that became stale during its request stores nothing.
TEST_F(AiCommands, FlippingTheSwitchAnalysesABatchOnce) {
  store_api_key();
  add_screenshots(6);
  portal_answers(analysis(0.5, {"a"}));
  auto flip = [this] {
    ASSERT_EQ(harness.call("disable_ai_processing").value, "AI processing disabled");
    ASSERT_EQ(harness.call("enable_ai_processing").value, "AI processing enabled");
  };
  auto one_task_parked = [this] {
    return testing::eventually([this] {
      return running_background_threads() == cs.threads_before + 1 && cs.clock->sleepers() == 1;
    });
  };
  {
    // The first tasks wait on the database while the switch goes off and on twice.
    auto held = cs.state.db->lock();
    ASSERT_EQ(harness.call("enable_ai_processing").value, "AI processing enabled");
    flip();
    flip();
  }
  ASSERT_TRUE(one_task_parked());
  EXPECT_EQ(requests_to(kAnalyze).size(), 1u);
  EXPECT_EQ(probe.value("SELECT COUNT(*) FROM ai_contexts"), "1");
  EXPECT_EQ(probe.value("SELECT COUNT(*) FROM screenshots WHERE sent_to_ai = 0"), "0");
}

// The switch going off and on while a batch's request is out: the new task waits for that
// request instead of paying for the same batch again, and the one result is stored.
TEST_F(AiCommands, ABatchOutWhileTheSwitchFlipsIsSentAndStoredOnce) {
  store_api_key();
  add_screenshots(6);
  std::mutex mutex;
  std::condition_variable cv;
  bool released = false;
  int calls = 0;
  server.reply_with("POST", kAnalyze, [&](const testing::RecordedRequest&) {
    std::unique_lock lock(mutex);
    ++calls;
    cv.notify_all();
    if (calls == 1) cv.wait_for(lock, 10s, [&] { return released; });
    return ScriptedReply::json(200, analysis(0.5, {"a"}));
  });
  ASSERT_EQ(harness.call("enable_ai_processing").value, "AI processing enabled");
  auto requests_reach = [&](int n, std::chrono::milliseconds within) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, within, [&] { return calls >= n; });
  };
  ASSERT_TRUE(requests_reach(1, 5s));
  ASSERT_EQ(harness.call("disable_ai_processing").value, "AI processing disabled");
  ASSERT_EQ(harness.call("enable_ai_processing").value, "AI processing enabled");
  EXPECT_FALSE(requests_reach(2, 500ms)) << "the new task sent the batch again";
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  cv.notify_all();
  // The replaced task stores what it paid for and ends; the new one finds nothing left and sleeps.
  ASSERT_TRUE(testing::eventually([this] {
    return running_background_threads() == cs.threads_before + 1 && cs.clock->sleepers() == 1;
  }));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(calls, 1);
  }
  EXPECT_EQ(probe.value("SELECT COUNT(*) FROM ai_contexts"), "1");
  EXPECT_EQ(probe.value("SELECT COUNT(DISTINCT ai_context_id) FROM screenshots"), "1");
  EXPECT_EQ(probe.value("SELECT COUNT(*) FROM screenshots WHERE sent_to_ai = 0"), "0");
}

// A task asleep between passes (up to 30 minutes) ends when the switch goes off.
TEST_F(AiCommands, FiftyOnOffCyclesLeaveNoTaskAsleep) {
  store_api_key();
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(harness.call("enable_ai_processing").value, "AI processing enabled");
    ASSERT_EQ(harness.call("disable_ai_processing").value, "AI processing disabled");
  }
  EXPECT_TRUE(testing::eventually([this] {
    return running_background_threads() == cs.threads_before;
  })) << running_background_threads() - cs.threads_before
      << " tasks still running";
}

class AiCommandsDisabledInConfig : public AiCommands {
 protected:
  AiCommandsDisabledInConfig() : AiCommands(false) {}
};

TEST_F(AiCommandsDisabledInConfig, EnableIsRefusedEvenWhenTheFlagIsSet) {
  for (bool flag : {false, true}) {
    cs.state.ai_processing_enabled->set(flag);
    EXPECT_EQ(harness.call("enable_ai_processing").error(),
              "AI analysis is disabled in config (demo mode)");
    EXPECT_EQ(cs.state.ai_processing_enabled->get(), flag);
  }
  EXPECT_TRUE(console.lines().empty());
  EXPECT_EQ(cs.state.generations.ai->current(), 0u);
  EXPECT_EQ(harness.call("disable_ai_processing").value, "AI processing disabled");
  EXPECT_EQ(harness.call("test_ai_analysis").value,
            "No screenshots to analyze. Enable screenshots and wait a minute.");
}

TEST_F(AiCommands, NothingPendingIsAnsweredBeforeTheLoginTest) {
  add_screenshots(2);
  probe.exec("UPDATE screenshots SET sent_to_ai = 1 WHERE id = 1");
  probe.exec("UPDATE screenshots SET is_duplicate = 1 WHERE id = 2");
  EXPECT_EQ(harness.call("test_ai_analysis").value,
            "No screenshots to analyze. Enable screenshots and wait a minute.");
  EXPECT_EQ(console.out_lines(), Lines{"🧪 Analyzing screenshots via portal API..."});
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(AiCommands, WithoutAnyLoginNothingIsSentOrStored) {
  add_screenshots(3);
  EXPECT_EQ(harness.call("test_ai_analysis").error(),
            "Not logged in. Cannot analyze screenshots without portal API access.");
  EXPECT_EQ(
      console.out_lines(),
      (Lines{"🧪 Analyzing screenshots via portal API...", "📸 Found 3 screenshots to analyze",
             "🌐 Using portal API for screenshot analysis (server-side)"}));
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_EQ(probe.value("SELECT COUNT(*) FROM ai_contexts"), "0");
}

TEST_F(AiCommands, AnalysesTheTenOldestStoresOneContextAndMarksThem) {
  store_api_key();
  cs.state.current_access_token->set("memory-token");
  add_screenshots(15);
  portal_answers(analysis(0.85, {"coding", "review"}), 1234ms);

  auto a = harness.call("test_ai_analysis");
  ASSERT_TRUE(a.ok) << a.error();
  EXPECT_EQ(a.value,
            "✅ Successfully analyzed 10 screenshot(s)!\n\nDetected: Reviewing a pull request\n"
            "Category: Development\nTopics: [\"coding\", \"review\"]\nSentiment: focused\n"
            "Confidence: 85%\n\nProcessed in 1234ms");

  ASSERT_EQ(server.request_count(), 1u);
  const auto request = server.requests()[0];
  EXPECT_EQ(request.target, kAnalyze);
  EXPECT_EQ(request.header("X-API-Key"), "key-1") << "a stored API key wins over the token";
  EXPECT_FALSE(request.has_header("Authorization"));
  EXPECT_EQ(request.json()["screenshot_base64"], base64_encode("img1"));
  EXPECT_EQ(request.json()["window_title"], "title 1");

  const auto rows = probe.rows(
      "SELECT id, screenshot_ids, detected_task, category, extracted_text, topics, sentiment, "
      "confidence_score, ai_model, processing_time_ms, period_start, period_end, synced_to_cloud "
      "FROM ai_contexts");
  ASSERT_EQ(rows.size(), 1u);
  const std::string id = rows[0][0];
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  EXPECT_EQ(std::vector<std::string>(rows[0].begin() + 1, rows[0].end()),
            (std::vector<std::string>{
                "[1,2,3,4,5,6,7,8,9,10]", "Reviewing a pull request", "Development", "diff --git",
                R"(["coding","review"])", "focused", "0.850000023841858", "gemini-2.0-flash-exp",
                "1234", "2024-01-15T08:01:00.000Z", "2024-01-15T08:10:00.000Z", "0"}));
  EXPECT_EQ(column("SELECT id FROM screenshots WHERE sent_to_ai = 1 AND ai_context_id = '" + id +
                   "' ORDER BY id"),
            (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
  EXPECT_EQ(probe.value("SELECT COUNT(*) FROM screenshots WHERE sent_to_ai = 0"), "5");

  const Lines out = console.out_lines();
  const Lines tail = {"✅ Portal API analysis successful",
                      "✅ AI Analysis Result:",
                      "   Task: Reviewing a pull request",
                      "   Category: Development",
                      "   Topics: [\"coding\", \"review\"]",
                      "   Sentiment: focused",
                      "   Confidence: 0.85",
                      "   Processing time: 1234ms",
                      "💾 Saved AI context to database (ID: " + id + ")",
                      "✅ Marked 10 screenshot(s) as analyzed"};
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(Lines(out.end() - tail.size(), out.end()), tail);
  EXPECT_TRUE(console.err_lines().empty());

  // The next call takes the following screenshots.
  server.clear_requests();
  auto next = harness.call("test_ai_analysis");
  EXPECT_TRUE(
      next.value.get<std::string>().starts_with("✅ Successfully analyzed 5 screenshot(s)!"));
  EXPECT_EQ(server.requests()[0].json()["screenshot_base64"], base64_encode("img11"));
}

TEST_F(AiCommands, TheTokenInMemoryServesWithoutAnApiKey) {
  ASSERT_TRUE(save_session("file-token", "refresh-1", "user-1", "a@b.c").ok());
  cs.state.current_access_token->set("memory-token");
  ScopedEnv slash("PORTAL_URL", (server.url() + "/").c_str());
  add_screenshots(1);
  server.reply("POST", kAnalyze, ScriptedReply::json(200, analysis(0.125, {})));
  auto a = harness.call("test_ai_analysis");
  ASSERT_TRUE(a.ok) << a.error();
  ASSERT_EQ(server.request_count(), 1u);
  EXPECT_EQ(server.requests()[0].target, kAnalyze) << "one slash before the path";
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer memory-token");
  EXPECT_FALSE(server.requests()[0].has_header("X-API-Key"));
  EXPECT_TRUE(printed("🌐 Initializing Portal API client: " + server.url() + "/"));
  const std::string text = a.value;
  EXPECT_NE(text.find("\nTopics: []\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nConfidence: 12%\n"), std::string::npos) << "a tie goes to the even side";
  EXPECT_NE(text.find("Successfully analyzed 1 screenshot(s)!"), std::string::npos);
}

TEST_F(AiCommands, AFailedAnalysisStoresNothing) {
  store_api_key();
  add_screenshots(2);
  server.reply("POST", kAnalyze, ScriptedReply::text(500, "boom"));
  EXPECT_EQ(harness.call("test_ai_analysis").error(),
            "AI analysis failed: Portal API error: Portal API error (500 Internal Server Error): "
            "boom");
  const Lines out = console.out_lines();
  EXPECT_EQ(Lines(out.end() - 2, out.end()),
            (Lines{"❌ Portal API failed: Portal API error (500 Internal Server Error): boom",
                   "⚠️ Screenshot analysis requires portal connection"}));
  EXPECT_EQ(probe.value("SELECT COUNT(*) FROM ai_contexts"), "0");
  EXPECT_EQ(probe.value("SELECT COUNT(*) FROM screenshots WHERE sent_to_ai = 0"), "2");

  ScopedEnv nobody("PORTAL_URL", testing::unused_local_url().c_str());
  EXPECT_TRUE(harness.call("test_ai_analysis")
                  .error()
                  .starts_with("AI analysis failed: Portal API error: "));
}

TEST_F(AiCommands, AFailedMarkIsNotCountedAndAFailedStoreIsTheAnswer) {
  store_api_key();
  add_screenshots(3);
  portal_answers(analysis(0.5, {"a"}));
  probe.exec(
      "CREATE TRIGGER refuse_two BEFORE UPDATE ON screenshots WHEN NEW.id = 2 "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto a = harness.call("test_ai_analysis");
  ASSERT_TRUE(a.ok) << a.error();
  EXPECT_EQ(console.err_lines(), Lines{"⚠️ Failed to mark screenshot 2 as analyzed: refused"});
  EXPECT_TRUE(printed("✅ Marked 2 screenshot(s) as analyzed"));
  EXPECT_EQ(column("SELECT id FROM screenshots WHERE sent_to_ai = 1 ORDER BY id"),
            (std::vector<std::string>{"1", "3"}));

  probe.exec("DROP TRIGGER refuse_two");
  probe.exec("DROP TABLE ai_contexts");
  console.clear();
  auto b = harness.call("test_ai_analysis");
  ASSERT_FALSE(b.ok);
  EXPECT_TRUE(b.error().starts_with("Failed to save AI context: ")) << b.error();
  EXPECT_EQ(console.err_lines(), Lines{"⚠️ " + b.error()});
  EXPECT_FALSE(printed("✅ Marked 0 screenshot(s) as analyzed"));
  EXPECT_EQ(probe.value("SELECT sent_to_ai FROM screenshots WHERE id = 2"), "0");
}

TEST_F(AiCommands, AReadFailureIsADatabaseError) {
  probe.exec("DROP TABLE screenshots");
  auto a = harness.call("test_ai_analysis");
  EXPECT_TRUE(a.error().starts_with("Database error: ")) << a.error();
  EXPECT_EQ(console.out_lines(), Lines{"🧪 Analyzing screenshots via portal API..."});
}

}  // namespace
}  // namespace zarno
