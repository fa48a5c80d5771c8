#include <gtest/gtest.h>

#include "commands/builtin_commands.h"
#include "db/database.h"
#include "fixtures/command_harness.h"
#include "fixtures/command_state.h"
#include "util/base64.h"
#include "util/console.h"

namespace zarno {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

class ScreenshotDataCommands : public ::testing::Test {
 protected:
  void SetUp() override { commands::register_screenshot_data_commands(harness.registry); }

  int64_t add(const std::string& timestamp, size_t bytes, bool duplicate = false,
              std::string title = "notes.txt") {
    std::vector<uint8_t> image(bytes);
    for (size_t i = 0; i < bytes; ++i) image[i] = static_cast<uint8_t>(i * 7);
    return fixture.state.db->lock()
        ->insert_screenshot(timestamp, image, 42, title, "gedit", duplicate)
        .value();
  }
  // The answer of a JSON-text command, parsed.
  json parsed(const std::string& name, json args = json::object()) {
    auto a = harness.call(name, std::move(args));
    EXPECT_TRUE(a.ok) << a.error();
    EXPECT_TRUE(a.value.is_string());
    return a.value.is_string() ? json::parse(a.value.get<std::string>()) : json();
  }
  std::vector<int64_t> ids_of(const json& items) {
    std::vector<int64_t> out;
    for (const auto& i : items) out.push_back(i["id"].get<int64_t>());
    return out;
  }

  testing::CommandState fixture;
  testing::CommandHarness harness{fixture.state};
  testing::SqliteProbe probe = fixture.probe();
  console::Capture console;
};

TEST_F(ScreenshotDataCommands, EmptyDatabase) {
  EXPECT_EQ(harness.call("get_screenshot_stats").value,
            R"({"ai_contexts_total":0,"ai_contexts_unsynced":0,"analyzed":0,"count":0,)"
            R"("deleted":0,"duplicates":0,"pending_analysis":0,"total_screenshots":0})");
  EXPECT_EQ(harness.call("get_recent_screenshots", {{"limit", 500}}).value, "[]");
  EXPECT_EQ(harness.call("get_screenshots_for_date", {{"date", "2024-01-15"}}).value, "[]");
  EXPECT_EQ(harness.call("get_deleted_screenshot_count", {{"date", "2024-01-15"}}).value, 0);
  EXPECT_EQ(harness.call("delete_all_screenshots").value, "🗑️ Deleted 0 screenshots");
  EXPECT_EQ(harness.call("cleanup_old_screenshots", {{"days", 30}}).value,
            "Deleted 0 screenshots older than 30 days");
}

TEST_F(ScreenshotDataCommands, ListItemsStatsAndImages) {
  const int64_t small = add("2024-01-15T08:00:00+00:00", 1023);
  const int64_t dup = add("2024-01-15T08:01:00+00:00", 2048, true, "a \"quoted\" title");
  const int64_t other_day = add("2024-01-14T23:59:59+00:00", 10);
  probe.exec("UPDATE screenshots SET sent_to_ai = 1 WHERE id = " + std::to_string(other_day));

  EXPECT_EQ(harness.call("get_recent_screenshots", {{"limit", 1}}).value,
            R"([{"analyzed":false,"app_name":"gedit","id":2,"is_duplicate":true,"size_kb":2,)"
            R"("timestamp":"2024-01-15T08:01:00+00:00","window_title":"a \"quoted\" title"}])");
  auto all = parsed("get_recent_screenshots", {{"limit", -1}});
  EXPECT_EQ(ids_of(all), (std::vector<int64_t>{dup, small, other_day}));
  EXPECT_EQ(all[1]["size_kb"], 0);
  EXPECT_EQ(all[2]["analyzed"], true);
  EXPECT_EQ(harness.call("get_recent_screenshots", {{"limit", 0}}).value, "[]");
  EXPECT_EQ(ids_of(parsed("get_screenshots_for_date", {{"date", "2024-01-15"}})),
            (std::vector<int64_t>{dup, small}));
  EXPECT_EQ(ids_of(parsed("get_screenshots_for_date", {{"date", "2024-01-14"}})),
            (std::vector<int64_t>{other_day}));

  auto stats = parsed("get_screenshot_stats");
  EXPECT_EQ(stats, json({{"ai_contexts_total", 0},
                         {"ai_contexts_unsynced", 0},
                         {"analyzed", 1},
                         {"count", 3},
                         {"deleted", 0},
                         {"duplicates", 1},
                         {"pending_analysis", 1},
                         {"total_screenshots", 3}}));

  auto image = harness.call("get_screenshot_image", {{"screenshotId", small}});
  ASSERT_TRUE(image.ok);
  const std::string url = image.value.get<std::string>();
  const std::string prefix = "data:image/webp;base64,";
  ASSERT_TRUE(url.starts_with(prefix));
  auto decoded = base64_decode(url.substr(prefix.size()));
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->size(), 1023u);
  EXPECT_EQ(static_cast<uint8_t>((*decoded)[10]), 70);
  EXPECT_EQ(harness.call("get_screenshot_image", {{"screenshotId", 99}}).error(),
            "Failed to get screenshot image: Query returned no rows");
}

TEST_F(ScreenshotDataCommands, SoftDeleteKeepsTheImageAndCountsTheDeletion) {
  const int64_t keep = add("2024-01-15T08:00:00+00:00", 100);
  const int64_t gone = add("2024-01-15T08:05:00+00:00", 100);
  EXPECT_EQ(harness.call("delete_screenshot", {{"screenshotId", gone}}).value,
            "🗑️ Deleted screenshot 2");
  EXPECT_EQ(console.out_lines(), (Lines{"🗑️  Soft-deleted screenshot ID: 2"}));
  EXPECT_EQ(ids_of(parsed("get_recent_screenshots", {{"limit", 10}})),
            (std::vector<int64_t>{keep}));
  EXPECT_EQ(ids_of(parsed("get_screenshots_for_date", {{"date", "2024-01-15"}})),
            (std::vector<int64_t>{keep}));
  auto stats = parsed("get_screenshot_stats");
  EXPECT_EQ(stats["deleted"], 1);
  EXPECT_EQ(stats["count"], 1);
  EXPECT_EQ(stats["total_screenshots"], 1);
  EXPECT_EQ(harness.call("get_deleted_screenshot_count", {{"date", "2024-01-15"}}).value, 1);
  EXPECT_EQ(harness.call("get_deleted_screenshot_count", {{"date", "2024-01-16"}}).value, 0);
  EXPECT_TRUE(harness.call("get_screenshot_image", {{"screenshotId", gone}}).ok);

  // An unknown id and a capture deleted already are refused, say so and change nothing.
  console.clear();
  EXPECT_EQ(harness.call("delete_screenshot", {{"screenshotId", 77}}).error(),
            "Failed to delete: no screenshot 77");
  EXPECT_EQ(harness.call("delete_screenshot", {{"screenshotId", gone}}).error(),
            "Failed to delete: no screenshot 2");
  EXPECT_EQ(console.out_lines(), Lines{});
  EXPECT_EQ(probe.value("SELECT COUNT(*) FROM screenshots WHERE deleted_at IS NOT NULL"), "1");
}

TEST_F(ScreenshotDataCommands, HardDeletes) {
  add("2023-12-01T08:00:00+00:00", 10);
  add("2024-01-15T08:00:00+00:00", 10);
  add("2024-01-15T08:30:00+00:00", 10);
  probe.exec("UPDATE screenshots SET deleted_at = CURRENT_TIMESTAMP WHERE id = 1");
  EXPECT_EQ(harness.call("cleanup_old_screenshots", {{"days", 30}}).value,
            "Deleted 1 screenshots older than 30 days");
  EXPECT_EQ(harness.call("cleanup_old_screenshots", {{"days", 0}}).value,
            "Deleted 2 screenshots older than 0 days");
  add("2024-01-15T09:00:00+00:00", 10);
  add("2024-01-15T09:30:00+00:00", 10);
  EXPECT_EQ(harness.call("cleanup_old_screenshots", {{"days", -1}}).value,
            "Deleted 2 screenshots older than -1 days");
  add("2024-01-15T09:00:00+00:00", 10);
  console.clear();
  EXPECT_EQ(harness.call("delete_all_screenshots").value, "🗑️ Deleted 1 screenshots");
  EXPECT_EQ(console.out_lines(), (Lines{"🗑️  Deleted 1 screenshots from database"}));

  // A cutoff outside the years 0001 to 9999 is refused with the command's prefix.
  for (int32_t days : {INT32_MAX, INT32_MIN}) {
    EXPECT_EQ(harness.call("cleanup_old_screenshots", {{"days", days}}).error(),
              "Failed to delete: Retention period out of range");
  }
}

TEST_F(ScreenshotDataCommands, FailuresCarryEachCommandsPrefix) {
  probe.exec("DROP TABLE screenshots");
  const std::pair<std::string, json> cases[] = {
      {"get_recent_screenshots", {{"limit", 5}}},
      {"get_screenshots_for_date", {{"date", "2024-01-15"}}},
      {"get_screenshot_image", {{"screenshotId", 1}}},
      {"get_deleted_screenshot_count", {{"date", "2024-01-15"}}},
      {"delete_screenshot", {{"screenshotId", 1}}},
      {"delete_all_screenshots", json::object()},
      {"cleanup_old_screenshots", {{"days", 1}}},
  };
  const std::string prefixes[] = {
      "Failed to get screenshots: ",
      "Failed to get screenshots: ",
      "Failed to get screenshot image: ",
      "Failed to get deleted count: ",
      "Failed to delete: ",
      "Failed to delete: ",
      "Failed to delete: ",
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].first);
    EXPECT_EQ(harness.call(cases[i].first, cases[i].second).error(),
              prefixes[i] + "no such table: screenshots");
  }
  // The statistics turn failures into zeros.
  EXPECT_EQ(parsed("get_screenshot_stats")["count"], 0);

  EXPECT_EQ(harness.call("get_screenshot_image", {{"screenshotId", 1.5}}).error(),
            "invalid args `screenshotId` for command `get_screenshot_image`: invalid type: "
            "floating point `1.5`, expected i64");
  EXPECT_EQ(harness.call("cleanup_old_screenshots", json::object()).error(),
            "command cleanup_old_screenshots missing required key days");
}

}  // namespace
}  // namespace zarno
