#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/database.h"
#include "fixtures/temp_database.h"

namespace zarno {
namespace {

using namespace std::chrono;
using testing::SqliteProbe;
using testing::TempDatabase;

NewAiContext context(std::string id, std::string start, std::string end) {
  return NewAiContext{.id = std::move(id),
                      .screenshot_ids = "[1,2]",
                      .detected_task = "Writing code",
                      .category = "Development",
                      .extracted_text = "int main()",
                      .topics = "[\"c++\",\"sqlite\"]",
                      .sentiment = "neutral",
                      .confidence_score = 0.85f,
                      .ai_model = "gemini-flash",
                      .processing_time_ms = 1234,
                      .period_start = std::move(start),
                      .period_end = std::move(end)};
}

TEST(AiContextQueries, StoresAndReadsContexts) {
  TempDatabase t;
  ASSERT_TRUE(t.db.insert_ai_context(
      context("ctx-a", "2024-01-15T08:00:00+00:00", "2024-01-15T08:10:00+00:00")));
  auto again = t.db.insert_ai_context(
      context("ctx-a", "2024-01-15T09:00:00+00:00", "2024-01-15T09:10:00+00:00"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "UNIQUE constraint failed: ai_contexts.id");

  SqliteProbe probe(t.path);
  EXPECT_EQ(probe.rows("SELECT ai_model, processing_time_ms, typeof(confidence_score), projects, "
                       "token_count, cost_usd, synced_to_cloud FROM ai_contexts"),
            (std::vector<std::vector<std::string>>{
                {"gemini-flash", "1234", "real", "NULL", "NULL", "NULL", "0"}}));

  auto recent = t.db.get_recent_ai_contexts(10);
  ASSERT_TRUE(recent) << recent.error();
  ASSERT_EQ(recent->size(), 1u);
  const AiContextRecord& r = (*recent)[0];
  EXPECT_EQ(r.id, "ctx-a");
  EXPECT_EQ(r.topics, "[\"c++\",\"sqlite\"]");
  EXPECT_EQ(r.confidence_score, 0.85f);
  EXPECT_EQ(r.period_start, "2024-01-15T08:00:00+00:00");
  EXPECT_EQ(r.created_at.size(), 19u);  // CURRENT_TIMESTAMP: YYYY-MM-DD HH:MM:SS

  auto unsynced = t.db.get_unsynced_ai_contexts();
  ASSERT_TRUE(unsynced) << unsynced.error();
  ASSERT_EQ(unsynced->size(), 1u);
  EXPECT_EQ((*unsynced)[0],
            (UnsyncedAiContext{"ctx-a", "2024-01-15T08:00:00+00:00", "2024-01-15T08:10:00+00:00",
                               "Writing code", "Development", "int main()", "[\"c++\",\"sqlite\"]",
                               "neutral", 0.8500000238418579}));
}

TEST(AiContextQueries, NullsAndOddValuesReadAsTheirDefaults) {
  TempDatabase t;
  SqliteProbe probe(t.path);
  probe.exec(
      "INSERT INTO ai_contexts (id, screenshot_ids, period_start, period_end, created_at, "
      "synced_to_cloud) VALUES ('n', '[]', '2024-01-15T08:00:00+00:00', "
      "'2024-01-15T08:05:00+00:00', '2024-01-15 08:05:00', 0)");
  probe.exec(
      "INSERT INTO ai_contexts (id, screenshot_ids, confidence_score, period_start, period_end, "
      "created_at, synced_to_cloud) VALUES ('i', '[3]', 1, '2024-01-15T07:00:00+00:00', "
      "'2024-01-15T07:05:00+00:00', '2024-01-15 07:05:00', 4294967296)");
  probe.exec(
      "INSERT INTO ai_contexts (id, screenshot_ids, period_start, period_end, created_at, "
      "synced_to_cloud) VALUES ('t', '[4]', '2024-01-15T06:00:00+00:00', "
      "'2024-01-15T06:05:00+00:00', '2024-01-15 06:05:00', 'yes')");
  auto recent = t.db.get_recent_ai_contexts(-1);
  ASSERT_TRUE(recent) << recent.error();
  ASSERT_EQ(recent->size(), 3u);
  AiContextRecord n;
  n.id = "n";
  n.screenshot_ids = "[]";
  n.topics = "[]";
  n.period_start = "2024-01-15T08:00:00+00:00";
  n.created_at = "2024-01-15 08:05:00";
  EXPECT_EQ((*recent)[0], n);
  EXPECT_EQ((*recent)[1].confidence_score, 1.0f);
  EXPECT_FALSE((*recent)[1].synced_to_cloud);  // beyond 32 bits: false, not an error
  EXPECT_FALSE((*recent)[2].synced_to_cloud);  // text: false

  auto range = t.db.get_ai_contexts_in_range("2024-01-15T00:00:00", "2024-01-15T23:59:59");
  ASSERT_TRUE(range) << range.error();
  ASSERT_EQ(range->size(), 3u);
  EXPECT_EQ((*range)[0], static_cast<const AiContextRangeRecord&>(n));

  probe.exec("UPDATE ai_contexts SET confidence_score = 'high' WHERE id = 'i'");
  recent = t.db.get_recent_ai_contexts(-1);
  ASSERT_FALSE(recent);
  EXPECT_EQ(recent.error(), "Column 7 (confidence_score) holds text where a number is needed");
  probe.exec("UPDATE ai_contexts SET period_end = X'00' WHERE id = 'n'");
  auto unsynced = t.db.get_unsynced_ai_contexts();
  ASSERT_FALSE(unsynced);
  EXPECT_EQ(unsynced.error(), "Column 2 (period_end) holds a blob where text is needed");
}

TEST(AiContextQueries, RangeIsAnOverlapTestNewestStartFirst) {
  TempDatabase t;
  const struct {
    const char* id;
    const char* start;
    const char* end;
  } rows[] = {
      {"before", "2024-01-14T22:00:00+00:00", "2024-01-14T23:00:00+00:00"},
      {"across", "2024-01-14T23:50:00+00:00", "2024-01-15T00:10:00+00:00"},
      {"inside", "2024-01-15T12:00:00+00:00", "2024-01-15T12:10:00+00:00"},
      {"late", "2024-01-15T23:59:00+00:00", "2024-01-16T00:01:00+00:00"},
      {"after", "2024-01-16T00:00:01+00:00", "2024-01-16T00:10:00+00:00"},
  };
  for (const auto& r : rows) ASSERT_TRUE(t.db.insert_ai_context(context(r.id, r.start, r.end)));
  auto range =
      t.db.get_ai_contexts_in_range("2024-01-15T00:00:00+00:00", "2024-01-15T23:59:59+00:00");
  ASSERT_TRUE(range) << range.error();
  std::vector<std::string> ids;
  for (const auto& r : *range) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"late", "inside", "across"}));
}

TEST(AiContextQueries, MarkingSyncsExactlyTheSentRows) {
  TempDatabase t;
  for (int i = 0; i < 150; ++i) {
    ASSERT_TRUE(t.db.insert_ai_context(context(
        fmt::format("ctx-{:03}", i), fmt::format("2024-01-15T0{}:{:02}:00+00:00", i / 60, i % 60),
        "2024-01-15T10:00:00+00:00")));
  }
  auto first = t.db.get_unsynced_ai_contexts();
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(first->size(), 100u);
  EXPECT_EQ(first->front().id, "ctx-000");
  std::vector<std::string> sent;
  for (const auto& c : *first) sent.push_back(c.id);
  sent.push_back("no-such-id");
  t.clock->set_utc(testing::fixture_start_time() + microseconds(1500));
  ASSERT_TRUE(t.db.mark_ai_contexts_synced(sent));
  ASSERT_TRUE(t.db.mark_ai_contexts_synced({}));

  EXPECT_EQ(t.db.get_ai_context_counts().value_or({}), (AiContextCounts{150, 50}));
  auto second = t.db.get_unsynced_ai_contexts();
  ASSERT_TRUE(second);
  ASSERT_EQ(second->size(), 50u);
  EXPECT_EQ(second->front().id, "ctx-100");
  SqliteProbe probe(t.path);
  EXPECT_EQ(
      probe.column("SELECT DISTINCT last_synced_at FROM ai_contexts WHERE synced_to_cloud = 1"),
      std::vector<std::string>{"2024-01-15T09:00:00.001500+00:00"});
  EXPECT_EQ(probe.value("SELECT COUNT(*) FROM ai_contexts WHERE cloud_id IS NOT NULL"), "0");
}

TEST(AiContextQueries, UnsyncedContextsOfAUserAreTheirOwnAndTheUnowned) {
  TempDatabase t;
  ASSERT_TRUE(t.db.insert_ai_context(context("mine", "2024-01-15T08:00:00+00:00", "x"), "user-a"));
  ASSERT_TRUE(t.db.insert_ai_context(context("old", "2024-01-15T08:01:00+00:00", "x")));
  ASSERT_TRUE(
      t.db.insert_ai_context(context("theirs", "2024-01-15T08:02:00+00:00", "x"), "user-b"));
  const auto ids = [&](std::string_view user) {
    std::vector<std::string> out;
    auto rows = t.db.get_unsynced_ai_contexts(user);
    EXPECT_TRUE(rows.ok());
    if (rows.ok()) {
      for (const auto& row : *rows) out.push_back(row.id);
    }
    return out;
  };
  EXPECT_EQ(ids("user-a"), (std::vector<std::string>{"mine", "old"}));
  EXPECT_EQ(ids("user-b"), (std::vector<std::string>{"old", "theirs"}));
  EXPECT_EQ(ids("' OR 1=1 --"), (std::vector<std::string>{"old"}));
  EXPECT_EQ(t.db.get_unsynced_ai_contexts()->size(), 3u);
}

}  // namespace
}  // namespace zarno
