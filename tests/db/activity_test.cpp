#include "db/activity.h"

#include <gtest/gtest.h>

#include "fixtures/temp_database.h"

namespace zarno {
namespace {

using testing::SqliteProbe;
using testing::TempDatabase;

Activity sample() {
  Activity a;
  a.timestamp = "2024-01-15T08:30:00.250+00:00";
  a.app_name = "code";
  a.window_title = "main.cpp — zarno";
  a.duration_seconds = 270;
  a.focus_duration_seconds = 300;
  a.is_active = true;
  a.category = "Development";
  return a;
}

TEST(ActivityJson, WritesSixteenMembersInOrderWithNulls) {
  Activity a = sample();
  a.id = 7;
  a.file_path = "";
  a.window_title = "say \"hi\"\\\n\t\x01 日本語 😀";
  EXPECT_EQ(to_json(a),
            "{\"id\":7,\"timestamp\":\"2024-01-15T08:30:00.250+00:00\",\"app_name\":\"code\","
            "\"window_title\":\"say \\\"hi\\\"\\\\\\n\\t\\u0001 日本語 😀\",\"url\":null,"
            "\"file_path\":\"\",\"duration_seconds\":270,\"focus_duration_seconds\":300,"
            "\"is_active\":true,\"is_meeting\":false,\"meeting_platform\":null,"
            "\"category\":\"Development\",\"project_name\":null,\"synced_to_cloud\":false,"
            "\"last_synced_at\":null,\"cloud_id\":null}");

  Activity empty;
  empty.duration_seconds = -5;
  empty.is_active = false;
  const std::vector<Activity> list = {a, empty};
  const std::string text = to_json(std::span<const Activity>(list));
  EXPECT_EQ(text, "[" + to_json(a) + "," + to_json(empty) + "]");
  EXPECT_NE(to_json(empty).find("\"id\":null,"), std::string::npos);
  EXPECT_NE(to_json(empty).find("\"duration_seconds\":-5,"), std::string::npos);
  EXPECT_EQ(to_json(std::span<const Activity>()), "[]");
}

TEST(ActivityJson, MatchesTheJsonLibraryAndRepairsBadUtf8) {
  const std::string titles[] = {"",           "plain",      "\x7f del",   "\x1f\x08\x0c\r",
                                "\u2028 sep", "quote \" '", "C:\\path\\", "Ünïcödé ✓ 𝄞"};
  for (const std::string& title : titles) {
    Activity a = sample();
    a.window_title = title;
    EXPECT_EQ(to_json(a), to_json_value(a).dump()) << title;
  }
  Activity bad = sample();
  bad.window_title = std::string(
      "a\xff"
      "b\xe2\x82",
      5);
  const std::string text = to_json(bad);
  EXPECT_NE(text.find("\"window_title\":\"a\xEF\xBF\xBD"
                      "b\xEF\xBF\xBD\""),
            std::string::npos)
      << text;
  EXPECT_EQ(to_json_value(bad).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
            text);
}

TEST(ActivityRow, RoundTripsThroughTheTable) {
  TempDatabase t;
  Activity a = sample();
  a.url = "https://example.com/?q=1";
  a.file_path = "";
  a.is_meeting = true;
  a.meeting_platform = "Zoom";
  a.project_name = "zarno";
  a.id = 999;                // not stored
  a.synced_to_cloud = true;  // not stored
  a.cloud_id = "ignored";    // not stored
  auto id = t.db.insert_activity(a);
  ASSERT_TRUE(id) << id.error();
  auto rows = t.db.get_recent_activities(10);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  Activity expected = a;
  expected.id = *id;
  expected.synced_to_cloud = false;
  expected.cloud_id = std::nullopt;
  EXPECT_EQ((*rows)[0], expected);
  EXPECT_NE(to_json((*rows)[0]).find("\"file_path\":\"\","), std::string::npos);
}

// Rows that other programs wrote: the reader takes no default in place of a stored value.
TEST(ActivityRow, ReadsStoredValuesStrictly) {
  struct Case {
    const char* set;
    std::string error;  // "" when the row reads
  };
  const Case cases[] = {
      {"is_meeting = 2", ""},
      {"is_active = -1", ""},
      {"focus_duration_seconds = NULL", ""},
      {"duration_seconds = 2147483647", ""},
      {"duration_seconds = 2147483648",
       "Column 6 (duration_seconds) holds 2147483648, out of range for a 32-bit integer"},
      {"duration_seconds = 'long'",
       "Column 6 (duration_seconds) holds text where an integer is needed"},
      {"focus_duration_seconds = 1.5",
       "Column 7 (focus_duration_seconds) holds a real number where an integer is needed"},
      {"window_title = X'41'", "Column 3 (window_title) holds a blob where text is needed"},
      {"timestamp = X'00'", "Column 1 (timestamp) holds a blob where text is needed"},
      {"is_active = NULL", "Column 8 (is_active) holds NULL where an integer is needed"},
      {"synced_to_cloud = 'yes'",
       "Column 13 (synced_to_cloud) holds text where an integer is needed"},
  };
  for (const Case& c : cases) {
    TempDatabase t;
    ASSERT_TRUE(t.db.insert_activity(sample()));
    ASSERT_TRUE(t.db.insert_activity(sample()));
    SqliteProbe probe(t.path);
    // Columns declared NOT NULL are rebuilt without the constraint through a writable schema.
    if (std::string(c.set).find("NULL") != std::string::npos &&
        std::string(c.set).find("focus") == std::string::npos) {
      probe.exec("PRAGMA writable_schema = ON");
      probe.exec(
          "UPDATE sqlite_master SET sql = replace(sql, 'is_active BOOLEAN NOT NULL', "
          "'is_active BOOLEAN') WHERE name = 'activities'");
      probe.exec("PRAGMA writable_schema = OFF");
    }
    SqliteProbe writer(t.path);
    writer.exec(std::string("UPDATE activities SET ") + c.set + " WHERE id = 2");
    auto db = Database::open(t.path);
    ASSERT_TRUE(db) << db.error();
    auto rows = db->get_recent_activities(-1);
    if (c.error.empty()) {
      ASSERT_TRUE(rows) << c.set << ": " << rows.error();
      EXPECT_EQ(rows->size(), 2u) << c.set;
    } else {
      ASSERT_FALSE(rows) << c.set;  // the whole list fails, the good row is not returned alone
      EXPECT_EQ(rows.error(), c.error) << c.set;
    }
  }
}

}  // namespace
}  // namespace zarno
