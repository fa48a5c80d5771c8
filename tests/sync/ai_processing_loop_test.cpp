#include "sync/ai_processing_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "fixtures/temp_database.h"
#include "sync/sync_world.h"
#include "testing/fake_clock.h"
#include "util/base64.h"
#include "util/console.h"

namespace zarno {
namespace {

using namespace std::chrono_literals;
using testing::RecordedRequest;
using testing::ScriptedReply;
using testing::SqliteProbe;
using testing::SyncWorld;

constexpr const char* kAnalyze = "/api/ai/analyze-screenshot";

ScriptedReply analysis(const std::string& task, double confidence = 0.75) {
  return ScriptedReply::json(200, {{"success", true},
                                   {"analysis",
                                    {{"detected_task", task},
                                     {"extracted_text", "seen text"},
                                     {"topics", {"x", "y"}},
                                     {"category", "Development"},
                                     {"sentiment", "focused"},
                                     {"confidence", confidence}}}});
}

// A FakeClock that lets the test act after each sleep of the loop.
class HookedClock : public FakeClock {
 public:
  void sleep_for(std::chrono::nanoseconds d) override {
    FakeClock::sleep_for(d);
    slept.push_back(std::chrono::duration_cast<std::chrono::minutes>(d));
    if (after_sleep) after_sleep(slept.size());
  }
  std::vector<std::chrono::minutes> slept;
  std::function<void(size_t)> after_sleep;
};

struct AiWorld : SyncWorld {
  AiWorld() {
    task.db = db;
    task.ai_processing_enabled = flag;
    task.generation = generation;
    task.clock = hooked;
    // By default the task is switched off after its first sleep.
    hooked->after_sleep = [this](size_t) { flag->set(false); };
  }

  void add_screenshots(int n, bool duplicate = false) {
    for (int i = 0; i < n; ++i) {
      const std::vector<uint8_t> image{uint8_t(i), 2, 3};
      const auto ts = fmt::format("2024-01-15T07:{:02}:00+00:00", screenshots_++);
      ASSERT_TRUE(db->with([&](Database& d) {
                      return d.insert_screenshot(ts, image, 1, "Title " + ts, "code", duplicate);
                    }).ok());
    }
  }
  void set(const char* key, const char* value) {
    ASSERT_TRUE(db->with([&](Database& d) { return d.set_setting(key, value); }).ok());
  }
  void run() { run_ai_processing_loop(task, generation->bump()); }

  std::shared_ptr<HookedClock> hooked = std::make_shared<HookedClock>();
  SharedGuarded<bool> flag = make_shared_guarded<bool>(true);
  SharedGeneration generation = std::make_shared<TaskGeneration>();
  AiTask task;
  int screenshots_ = 0;
};

TEST(AiProcessingLoopTest, WaitsWhileTooFewArePending) {
  struct Case {
    int pending;
    const char* minimum;  // setting text, nullptr for none
    std::vector<std::string> lines;
  } cases[] = {
      {4, nullptr,
       {"🤖 AI processing loop started",
        "⏸️  Only 4 pending screenshots (need 5 minimum), waiting...",
        "💤 Next AI check in 10 minutes (pending: 4)", "🤖 AI processing loop stopped"}},
      {4, " 3",  // not a number: the default 5
       {"🤖 AI processing loop started",
        "⏸️  Only 4 pending screenshots (need 5 minimum), waiting...",
        "💤 Next AI check in 10 minutes (pending: 4)", "🤖 AI processing loop stopped"}},
      {0, nullptr,
       {"🤖 AI processing loop started", "💤 Next AI check in 30 minutes (pending: 0)",
        "🤖 AI processing loop stopped"}},
      {7, "+8",
       {"🤖 AI processing loop started",
        "⏸️  Only 7 pending screenshots (need 8 minimum), waiting...",
        "💤 Next AI check in 10 minutes (pending: 7)", "🤖 AI processing loop stopped"}},
      {0, "0",
       {"🤖 AI processing loop started", "🤖 Auto-analyzing 0 pending screenshot(s) (min: 0)...",
        "💤 Next AI check in 30 minutes (pending: 0)", "🤖 AI processing loop stopped"}},
  };
  for (const auto& c : cases) {
    AiWorld world;
    world.log_in();
    world.add_screenshots(c.pending);
    world.add_screenshots(3, /*duplicate=*/true);  // duplicates are never pending
    if (c.minimum) world.set("ai_min_screenshots_for_analysis", c.minimum);
    console::Capture capture;
    world.run();
    EXPECT_EQ(capture.out_lines(), c.lines) << c.pending;
    EXPECT_EQ(world.portal.request_count(), 0u);
    EXPECT_FALSE(world.flag->get());
  }
}

TEST(AiProcessingLoopTest, AnalysesTheOldestBatchAndStoresOneContext) {
  AiWorld world;
  world.log_in();
  world.add_screenshots(25);
  world.portal.set_reply("POST", kAnalyze, analysis("Coding"));
  console::Capture capture;
  world.run();
  EXPECT_EQ(capture.out_lines(),
            (std::vector<std::string>{
                "🤖 AI processing loop started",
                "🤖 Auto-analyzing 25 pending screenshot(s) (min: 5)...",
                "🌐 Initializing Portal API client (API key auth): " + world.portal.url(),
                "🤖 Sending 10 screenshots to portal for analysis...",
                "✅ Portal analysis complete: Coding", "✅ Auto-analyzed 10 screenshots: Coding (0ms)",
                "💤 Next AI check in 10 minutes (pending: 15)", "🤖 AI processing loop stopped"}));
  ASSERT_EQ(world.portal.request_count(), 1u);
  const auto req = world.portal.requests()[0];
  EXPECT_EQ(req.header("X-API-Key"), "key-1");
  const auto body = req.json();
  EXPECT_EQ(body["screenshot_base64"], base64_encode(std::string("\0\2\3", 3)));
  EXPECT_EQ(body["window_title"], "Title 2024-01-15T07:00:00+00:00");

  SqliteProbe probe(world.dir / "zarno.db");
  const auto rows = probe.rows(
      "SELECT screenshot_ids, detected_task, category, extracted_text, topics, sentiment, "
      "ai_model, period_start, period_end, id FROM ai_contexts");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "[1,2,3,4,5,6,7,8,9,10]");
  EXPECT_EQ(rows[0][1], "Coding");
  EXPECT_EQ(rows[0][2], "Development");
  EXPECT_EQ(rows[0][3], "seen text");
  EXPECT_EQ(rows[0][4], R"(["x","y"])");
  EXPECT_EQ(rows[0][5], "focused");
  EXPECT_EQ(rows[0][6], "gemini-2.0-flash-exp");
  EXPECT_EQ(rows[0][7], "2024-01-15T07:00:00+00:00");
  EXPECT_EQ(rows[0][8], "2024-01-15T07:09:00+00:00");
  EXPECT_EQ(probe.column("SELECT DISTINCT ai_context_id FROM screenshots WHERE sent_to_ai = 1"),
            (std::vector<std::string>{rows[0][9]}));
  EXPECT_EQ(probe.value("SELECT COUNT(*) FROM screenshots WHERE sent_to_ai = 1"), "10");
}

// A negative batch size sets no bound on the batch, but only the image that goes out is loaded;
// the context is recorded for the session's user.
TEST(AiProcessingLoopTest, ANegativeBatchSizeTakesEveryPendingOneAndLoadsOneImage) {
  AiWorld world;
  world.log_in();
  world.add_screenshots(30);
  world.set("ai_batch_size", "-1");
  world.task.session_user->set("user-1");
  world.portal.set_reply("POST", kAnalyze, analysis("Coding"));
  console::Capture capture;
  world.run();
  EXPECT_NE(std::find(capture.out_lines().begin(), capture.out_lines().end(),
                      "✅ Auto-analyzed 30 screenshots: Coding (0ms)"),
            capture.out_lines().end());
  ASSERT_EQ(world.portal.request_count(), 1u);
  EXPECT_EQ(world.portal.requests()[0].json()["screenshot_base64"],
            base64_encode(std::string("\0\2\3", 3)));
  SqliteProbe probe(world.dir / "zarno.db");
  EXPECT_EQ(probe.value("SELECT COUNT(*) FROM screenshots WHERE sent_to_ai = 1"), "30");
  EXPECT_EQ(probe.value("SELECT owner_user_id FROM ai_contexts"), "user-1");
}

TEST(AiProcessingLoopTest, NextCheckFollowsThePendingCountAndTimesTheAnalysis) {
  AiWorld world;
  world.log_in();
  world.add_screenshots(40);
  world.set("ai_batch_size", "1");
  world.portal.reply_with("POST", kAnalyze, [&world](const RecordedRequest&) {
    world.hooked->advance(1234ms);
    return analysis("Reading");
  });
  console::Capture capture;
  world.run();
  EXPECT_EQ(world.hooked->slept, (std::vector<std::chrono::minutes>{2min}));
  const auto lines = capture.out_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "✅ Auto-analyzed 1 screenshots: Reading (1234ms)"),
            lines.end());
  SqliteProbe probe(world.dir / "zarno.db");
  EXPECT_EQ(probe.value("SELECT processing_time_ms FROM ai_contexts"), "1234");
  EXPECT_EQ(probe.value("SELECT period_start = period_end FROM ai_contexts"), "1");
}

TEST(AiProcessingLoopTest, TokenModeUsesTheStoredAccessToken) {
  AiWorld world;
  ASSERT_TRUE(save_session("access-1", "refresh-1", "user-1", "a@b.c").ok());
  world.add_screenshots(5);
  world.portal.set_reply("POST", kAnalyze, analysis("Coding"));
  console::Capture capture;
  world.run();
  ASSERT_EQ(world.portal.request_count(), 1u);
  EXPECT_EQ(world.portal.requests()[0].header("Authorization"), "Bearer access-1");
  EXPECT_FALSE(world.portal.requests()[0].has_header("X-API-Key"));
}

TEST(AiProcessingLoopTest, TheSecondAuthFailureStopsTheTaskHoweverLate) {
  AiWorld world;
  world.log_in();
  world.add_screenshots(30);
  world.set("ai_batch_size", "1");
  world.portal.reply("POST", kAnalyze, ScriptedReply::text(401, "Invalid API key"));
  world.portal.reply("POST", kAnalyze, analysis("Coding"));
  world.portal.reply("POST", kAnalyze, ScriptedReply::text(500, "model overloaded"));
  world.portal.reply("POST", kAnalyze, ScriptedReply::text(401, "Invalid API key"));
  world.hooked->after_sleep = nullptr;  // only the task's own rule ends it
  console::Capture capture;
  world.run();
  EXPECT_EQ(world.portal.request_count(), 4u);
  EXPECT_EQ(capture.err_lines(),
            (std::vector<std::string>{
                "❌ Auto AI analysis failed: Portal API error (401 Unauthorized): Invalid API key",
                "❌ Auto AI analysis failed: Portal API error (500 Internal Server Error): model "
                "overloaded",
                "❌ Auto AI analysis failed: Portal API error (401 Unauthorized): Invalid API key"}));
  EXPECT_EQ(capture.out_lines().back(), "🔒 Too many auth failures, stopping AI processing loop");
  EXPECT_FALSE(world.flag->get());
  EXPECT_EQ(world.hooked->slept.size(), 3u);
}

TEST(AiProcessingLoopTest, AFailedInsertStoresAndMarksNothing) {
  AiWorld world;
  world.log_in();
  world.add_screenshots(5);
  world.portal.set_reply("POST", kAnalyze, analysis("Coding"));
  SqliteProbe probe(world.dir / "zarno.db");
  probe.exec(
      "CREATE TRIGGER no_contexts BEFORE INSERT ON ai_contexts "
      "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  console::Capture capture;
  world.run();
  EXPECT_EQ(capture.err_lines(),
            (std::vector<std::string>{"❌ Failed to save AI context: disk full"}));
  EXPECT_EQ(probe.value("SELECT COUNT(*) FROM screenshots WHERE sent_to_ai = 1"), "0");
  EXPECT_EQ(capture.out_lines().at(capture.out_lines().size() - 2),
            "💤 Next AI check in 10 minutes (pending: 5)");
}

TEST(AiProcessingLoopTest, EndsWhenLoggedOutOrReplaced) {
  {
    AiWorld world;  // no credentials file
    console::Capture capture;
    world.run();
    EXPECT_EQ(capture.out_lines(),
              (std::vector<std::string>{"🤖 AI processing loop started",
                                        "🤖 Not logged in, stopping AI processing loop"}));
    EXPECT_FALSE(world.flag->get());
  }
  {
    AiWorld world;
    world.log_in();
    world.hooked->after_sleep = [&world](size_t) { world.generation->bump(); };
    console::Capture capture;
    world.run();
    EXPECT_EQ(capture.out_lines(),
              (std::vector<std::string>{"🤖 AI processing loop started",
                                        "💤 Next AI check in 30 minutes (pending: 0)"}));
    EXPECT_TRUE(world.flag->get());  // the newer task owns the flag
  }
  {
    AiWorld world;
    world.log_in();
    world.hooked->after_sleep = [](size_t) { (void)delete_credentials(); };
    console::Capture capture;
    world.run();
    EXPECT_EQ(capture.out_lines().back(), "🤖 Not logged in, stopping AI processing loop");
  }
}

// AI switched off and on twice while an analysis is out: the newer tasks wait for its answer
// instead of paying for the same batch again, and the answer is stored once.
TEST(AiProcessingLoopTest, AQuickOffAndOnDuringAnAnalysisSendsTheBatchOnce) {
  AiWorld world;
  world.log_in();
  world.add_screenshots(6);
  ScriptedReply slow = analysis("Coding");
  slow.delay = 1s;
  world.portal.set_reply("POST", kAnalyze, slow);
  console::Capture capture;
  start_ai_processing_loop(world.task);
  ASSERT_TRUE(world.portal.wait_for_requests(1, 5s));
  for (int i = 0; i < 2; ++i) {
    world.flag->set(false);
    world.generation->bump();
    world.flag->set(true);
    start_ai_processing_loop(world.task);
  }
  SqliteProbe probe(world.dir / "zarno.db");
  for (int i = 0; i < 500 && capture.out_lines().back() != "🤖 AI processing loop stopped"; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(capture.out_lines().back(), "🤖 AI processing loop stopped");
  EXPECT_EQ(world.portal.request_count(), 1u);
  EXPECT_EQ(probe.value("SELECT COUNT(*) FROM ai_contexts"), "1");
  EXPECT_EQ(probe.value("SELECT COUNT(*) FROM screenshots WHERE sent_to_ai = 1"), "6");
}

TEST(AiProcessingLoopTest, StartRunsOnItsOwnThreadWithANewGeneration) {
  AiWorld world;
  world.flag->set(false);
  console::Capture capture;
  EXPECT_EQ(start_ai_processing_loop(world.task), 1u);
  for (int i = 0; i < 500 && capture.out_lines().size() < 2; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(capture.out_lines(), (std::vector<std::string>{"🤖 AI processing loop started",
                                                           "🤖 AI processing loop stopped"}));
}

TEST(BuildAnalysisItemsTest, CopiesImageAndTextsInOrder) {
  const std::vector<PendingScreenshot> rows{{1, "t1", {0, 255}, "A", "x"},
                                            {2, "t2", {}, "", "y"}};
  const auto items = build_analysis_items(rows);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].image_data, std::string("\0\xff", 2));
  EXPECT_EQ(items[0].window_title, "A");
  EXPECT_EQ(items[1].app_name, "y");
  EXPECT_TRUE(items[1].image_data.empty());
}

}  // namespace
}  // namespace zarno
