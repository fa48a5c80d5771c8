#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/builtin_commands.h"
#include "fixtures/command_harness.h"
#include "fixtures/command_state.h"

namespace zarno {
namespace {

using nlohmann::json;

class AiContextCommands : public ::testing::Test {
 protected:
  void SetUp() override { commands::register_ai_context_commands(harness.registry); }

  // One row written the way another writer could leave it; `values` are SQL literals for
  // id, screenshot_ids, detected_task, category, extracted_text, topics, sentiment,
  // confidence_score, period_start, period_end, created_at, synced_to_cloud.
  void insert(const std::string& values) {
    probe.exec(
        "INSERT INTO ai_contexts (id, screenshot_ids, detected_task, category, extracted_text, "
        "topics, sentiment, confidence_score, period_start, period_end, created_at, "
        "synced_to_cloud) VALUES (" +
        values + ")");
  }
  void insert_period(const std::string& id, const std::string& start, const std::string& end) {
    insert(
        fmt::format("'{}', '[1]', 't', 'c', 'x', '[]', 's', 0.5, '{}', '{}', "
                    "'2024-01-15 09:00:00', 0",
                    id, start, end));
  }

  // The answer's JSON text, checked to be a string.
  std::string text_of(const testing::Answer& a) {
    EXPECT_TRUE(a.ok) << a.error();
    EXPECT_TRUE(a.value.is_string());
    return a.value.is_string() ? a.value.get<std::string>() : "";
  }
  std::vector<std::string> ids_of(const testing::Answer& a) {
    std::vector<std::string> ids;
    for (const json& item : json::parse(text_of(a))) ids.push_back(item["id"]);
    return ids;
  }

  testing::CommandState cs;
  testing::SqliteProbe probe = cs.probe();
  testing::CommandHarness harness{cs.state};
};

TEST_F(AiContextCommands, RecentContextsAreTwelveKeysInByteOrderWithStoredTextsPassedThrough) {
  insert(
      "'a-1', '[3,4]', 'Coding \"C++\"', 'Development', 'int main', '[\"coding\",\"review\"]', "
      "'focused', 0.85, '2024-01-15T08:00:00.000Z', '2024-01-15T08:05:00.000Z', "
      "'2024-01-15 09:00:01', 1");
  auto a = harness.call("get_ai_contexts", {{"limit", 10}});
  EXPECT_EQ(text_of(a),
            R"([{"category":"Development","confidence":0.8500000238418579,)"
            R"("created_at":"2024-01-15 09:00:01","detected_task":"Coding \"C++\"",)"
            R"("extracted_text":"int main","id":"a-1","period_start":"2024-01-15T08:00:00.000Z",)"
            R"("screenshot_ids":"[3,4]","sentiment":"focused","synced_to_cloud":true,)"
            R"("timestamp":"2024-01-15T08:00:00.000Z","topics":"[\"coding\",\"review\"]"}])");
}

TEST_F(AiContextCommands, AbsentValuesBecomeEmptyTextsEmptyTopicsAndZero) {
  insert(
      "'n-1', 'not json', NULL, NULL, NULL, NULL, NULL, NULL, '2024-01-15T08:00:00Z', "
      "'2024-01-15T08:00:00Z', '2024-01-15 09:00:00', 'yes'");
  insert(
      "'n-2', '[]', 't', 'c', 'x', 'coding, review', 's', 1e999, '2024-01-15T08:00:00Z', "
      "'2024-01-15T08:00:00Z', '2024-01-15 08:00:00', 0");
  const json list = json::parse(text_of(harness.call("get_ai_contexts", {{"limit", -1}})));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["detected_task"], "");
  EXPECT_EQ(list[0]["category"], "");
  EXPECT_EQ(list[0]["topics"], "[]");
  EXPECT_EQ(list[0]["screenshot_ids"], "not json");
  EXPECT_EQ(list[0]["confidence"].dump(), "0.0");
  EXPECT_EQ(list[0]["synced_to_cloud"], false);
  EXPECT_EQ(list[1]["topics"], "coding, review");
  EXPECT_TRUE(list[1]["confidence"].is_null()) << "an infinite score is answered as null";
}

TEST_F(AiContextCommands, LimitBoundsTheNewestFirstList) {
  for (int i = 0; i < 3; ++i) {
    insert(
        fmt::format("'c{}', '[]', 't', 'c', 'x', '[]', 's', 0.5, '2024-01-1{}T08:00:00Z', "
                    "'2024-01-1{}T09:00:00Z', '2024-01-1{} 09:00:00', 0",
                    i, i, i, i));
  }
  EXPECT_EQ(text_of(harness.call("get_ai_contexts", {{"limit", 0}})), "[]");
  EXPECT_EQ(ids_of(harness.call("get_ai_contexts", {{"limit", 2}})),
            (std::vector<std::string>{"c2", "c1"}));
  EXPECT_EQ(ids_of(harness.call("get_ai_contexts", {{"limit", -1}})),
            (std::vector<std::string>{"c2", "c1", "c0"}));
}

TEST_F(AiContextCommands, AnUnreadableRowFailsTheWholeCall) {
  insert_period("ok", "2024-01-15T08:00:00Z", "2024-01-15T09:00:00Z");
  insert(
      "X'00', '[]', 't', 'c', 'x', '[]', 's', 0.5, '2024-01-15T08:00:00Z', "
      "'2024-01-15T09:00:00Z', '2024-01-15 09:00:00', 0");
  for (const auto& [name, args] : std::vector<std::pair<std::string, json>>{
           {"get_ai_contexts", {{"limit", 10}}},
           {"get_ai_contexts_for_date", {{"date", "2024-01-15"}}}}) {
    auto a = harness.call(name, args);
    EXPECT_FALSE(a.ok) << name;
    EXPECT_TRUE(a.error().starts_with("Failed to get AI contexts: ")) << a.error();
  }
}

TEST_F(AiContextCommands, DayListHasNineKeysForContextsOverlappingTheDay) {
  insert_period("spans", "2024-01-14T23:50:00Z", "2024-01-15T00:10:00Z");
  insert_period("ends-in-first-second", "2024-01-14T23:00:00Z", "2024-01-15T00:00:00.500+00:00");
  insert_period("starts-in-last-second", "2024-01-15T23:59:59.500Z", "2024-01-16T00:01:00Z");
  insert_period("other-day", "2024-01-13T10:00:00Z", "2024-01-13T11:00:00Z");

  auto a = harness.call("get_ai_contexts_for_date", {{"date", "2024-01-15"}});
  const json list = json::parse(text_of(a));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], "starts-in-last-second");
  EXPECT_EQ(list[1]["id"], "spans");
  std::vector<std::string> keys;
  for (const auto& [key, value] : list[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"category", "confidence", "detected_task",
                                            "extracted_text", "id", "screenshot_ids", "sentiment",
                                            "synced_to_cloud", "topics"}));
  EXPECT_EQ(ids_of(harness.call("get_ai_contexts_for_date", {{"date", "2024-01-14"}})),
            (std::vector<std::string>{"spans", "ends-in-first-second"}));
  EXPECT_EQ(text_of(harness.call("get_ai_contexts_for_date", {{"date", ""}})), "[]");
  EXPECT_EQ(text_of(harness.call("get_ai_contexts_for_date", {{"date", "15/01/2024"}})), "[]");
}

TEST_F(AiContextCommands, DayListAnswersTheHundredLatestStarts) {
  for (int i = 0; i < 105; ++i) {
    insert_period(fmt::format("k{:03}", i),
                  fmt::format("2024-01-15T10:{:02}:{:02}Z", i / 60, i % 60),
                  "2024-01-15T12:00:00Z");
  }
  const std::vector<std::string> ids =
      ids_of(harness.call("get_ai_contexts_for_date", {{"date", "2024-01-15"}}));
  ASSERT_EQ(ids.size(), 100u);
  EXPECT_EQ(ids.front(), "k104");
  EXPECT_EQ(ids.back(), "k005");
}

TEST_F(AiContextCommands, ArgumentsAreCheckedBeforeTheQuery) {
  EXPECT_EQ(harness.call("get_ai_contexts").error(),
            "command get_ai_contexts missing required key limit");
  EXPECT_FALSE(harness.call("get_ai_contexts", {{"limit", 3000000000LL}}).ok);
  EXPECT_FALSE(harness.call("get_ai_contexts", {{"limit", 2.5}}).ok);
  EXPECT_FALSE(harness.call("get_ai_contexts_for_date", {{"date", 20240115}}).ok);
}

}  // namespace
}  // namespace zarno
