#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/database.h"
#include "fixtures/temp_database.h"
#include "util/console.h"

namespace zarno {
namespace {

using namespace std::chrono;
using testing::SqliteProbe;
using testing::TempDatabase;

std::vector<uint8_t> image_of(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 31);
  return bytes;
}

int64_t shot(TempDatabase& t, const std::string& timestamp, bool duplicate = false,
             size_t size = 64) {
  auto id = t.db.insert_screenshot(timestamp, image_of(size, static_cast<uint8_t>(size)), 42,
                                   "title", "app", duplicate);
  EXPECT_TRUE(id) << id.error();
  return id.ok() ? *id : -1;
}

std::vector<int64_t> ids_of(const Result<std::vector<ScreenshotInfo>>& rows) {
  std::vector<int64_t> ids;
  EXPECT_TRUE(rows) << rows.error();
  if (rows) {
    for (const auto& r : *rows) ids.push_back(r.id);
  }
  return ids;
}

TEST(ScreenshotQueries, StoresCapturesWithTheirHashAndSize) {
  TempDatabase t;
  const auto image = image_of(100 * 1024, 7);
  auto id = t.db.insert_screenshot("2024-01-15T08:00:00.123+00:00", image, 18446744073709551615ull,
                                   "Inbox — Mail", "thunderbird", true);
  ASSERT_TRUE(id) << id.error();
  auto zero = t.db.insert_screenshot("2024-01-15T08:01:00+00:00", {}, 0, "", "", false);
  ASSERT_TRUE(zero) << zero.error();

  SqliteProbe probe(t.path);
  EXPECT_EQ(probe.rows("SELECT image_hash, typeof(image_hash), file_size_bytes, is_duplicate, "
                       "sent_to_ai, deleted_at, typeof(compressed_image) FROM screenshots ORDER "
                       "BY id"),
            (std::vector<std::vector<std::string>>{
                {"18446744073709551615", "text", "102400", "1", "0", "NULL", "blob"},
                {"0", "text", "0", "0", "0", "NULL", "blob"}}));
  EXPECT_EQ(t.db.get_screenshot_image(*id).value_or({}), image);
  EXPECT_EQ(t.db.get_screenshot_image(*zero).value_or({1}), std::vector<uint8_t>{});
  auto missing = t.db.get_screenshot_image(999);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Query returned no rows");

  auto recent = t.db.get_recent_screenshots(10);
  ASSERT_TRUE(recent) << recent.error();
  ASSERT_EQ(recent->size(), 2u);
  EXPECT_EQ((*recent)[1], (ScreenshotInfo{*id, "2024-01-15T08:00:00.123+00:00", "Inbox — Mail",
                                          "thunderbird", 102400, true, false}));
}

TEST(ScreenshotQueries, DayViewAndDeletedCountIncludeTheWholeUtcDay) {
  TempDatabase t;
  const int64_t before = shot(t, "2024-01-14T23:59:59.999+00:00");
  const int64_t first = shot(t, "2024-01-15T00:00:00+00:00");
  const int64_t noon = shot(t, "2024-01-15T12:00:00+00:00");
  const int64_t last_second = shot(t, "2024-01-15T23:59:59+00:00");
  const int64_t last_half = shot(t, "2024-01-15T23:59:59.500+00:00");
  const int64_t next = shot(t, "2024-01-16T00:00:00+00:00");
  EXPECT_EQ(ids_of(t.db.get_screenshots_for_date("2024-01-15")),
            (std::vector<int64_t>{last_half, last_second, noon, first}));
  EXPECT_EQ(ids_of(t.db.get_screenshots_for_date("2024-01-14")), std::vector<int64_t>{before});
  for (const char* not_a_date :
       {"2024-1-15", "2024-01-15T", "", "2024-01", "2024-02-30", "x' OR '1'='1"}) {
    EXPECT_EQ(ids_of(t.db.get_screenshots_for_date(not_a_date)), std::vector<int64_t>{})
        << not_a_date;
    EXPECT_EQ(t.db.count_deleted_screenshots(not_a_date).value_or(-1), 0) << not_a_date;
  }

  console::Capture capture;
  for (int64_t id : {first, last_half, next, noon}) ASSERT_TRUE(t.db.soft_delete_screenshot(id));
  EXPECT_EQ(ids_of(t.db.get_screenshots_for_date("2024-01-15")), std::vector<int64_t>{last_second});
  EXPECT_EQ(t.db.count_deleted_screenshots("2024-01-15").value_or(-1), 3);
  EXPECT_EQ(t.db.count_deleted_screenshots("2024-01-16").value_or(-1), 1);
  EXPECT_EQ(t.db.count_deleted_screenshots("2024-01-14").value_or(-1), 0);
}

TEST(ScreenshotQueries, DayViewGivesTheNewest100) {
  TempDatabase t;
  std::vector<int64_t> ids;
  for (int i = 0; i < 130; ++i) {
    ids.push_back(shot(t, fmt::format("2024-01-15T10:{:02}:{:02}+00:00", i / 60, i % 60)));
  }
  auto day = ids_of(t.db.get_screenshots_for_date("2024-01-15"));
  ASSERT_EQ(day.size(), 100u);
  EXPECT_EQ(day.front(), ids.back());
  EXPECT_EQ(day.back(), ids[30]);
}

TEST(ScreenshotQueries, ListsLimitsAndTheAiQueue) {
  TempDatabase t;
  const int64_t a = shot(t, "2024-01-15T08:00:00+00:00");
  const int64_t dup = shot(t, "2024-01-15T08:01:00+00:00", true);
  const int64_t b = shot(t, "2024-01-15T08:02:00+00:00");
  const int64_t c = shot(t, "2024-01-15T08:03:00+00:00");
  const int64_t gone = shot(t, "2024-01-15T07:00:00+00:00");
  console::Capture quiet;
  ASSERT_TRUE(t.db.soft_delete_screenshot(gone));

  EXPECT_EQ(ids_of(t.db.get_recent_screenshots(-1)), (std::vector<int64_t>{c, b, dup, a}));
  EXPECT_EQ(ids_of(t.db.get_recent_screenshots(2)), (std::vector<int64_t>{c, b}));
  EXPECT_EQ(ids_of(t.db.get_recent_screenshots(0)), std::vector<int64_t>{});

  auto unsent = t.db.get_unsent_screenshots(2);
  ASSERT_TRUE(unsent) << unsent.error();
  ASSERT_EQ(unsent->size(), 2u);
  EXPECT_EQ((*unsent)[0],
            (PendingScreenshot{a, "2024-01-15T08:00:00+00:00", image_of(64, 64), "title", "app"}));
  EXPECT_EQ((*unsent)[1].id, b);
  // Only the first rows asked for carry their image; the others have everything but it.
  auto heads = t.db.get_unsent_screenshots(-1, 1);
  ASSERT_TRUE(heads) << heads.error();
  ASSERT_EQ(heads->size(), 3u);
  EXPECT_EQ((*heads)[0].compressed_image, image_of(64, 64));
  EXPECT_EQ((*heads)[1],
            (PendingScreenshot{
                b, (*unsent)[1].timestamp, {}, (*unsent)[1].window_title, (*unsent)[1].app_name}));
  EXPECT_TRUE((*heads)[2].compressed_image.empty());
  EXPECT_TRUE(t.db.get_unsent_screenshots(2, 0)->at(0).compressed_image.empty());

  ASSERT_TRUE(t.db.mark_screenshots_sent_to_ai(std::vector<int64_t>{a, 999, b}, "ctx-1"));
  ASSERT_TRUE(t.db.mark_screenshots_sent_to_ai({}, "ctx-2"));
  auto rest = t.db.get_unsent_screenshots(-1);
  ASSERT_TRUE(rest);
  ASSERT_EQ(rest->size(), 1u);
  EXPECT_EQ((*rest)[0].id, c);
  SqliteProbe probe(t.path);
  EXPECT_EQ(probe.column("SELECT ai_context_id FROM screenshots ORDER BY id"),
            (std::vector<std::string>{"ctx-1", "NULL", "ctx-1", "NULL", "NULL"}));

  EXPECT_EQ(
      t.db.get_screenshot_stats().value_or({}),
      (ScreenshotStats{.total = 4, .analyzed = 2, .pending = 1, .duplicates = 1, .deleted = 1}));
}

TEST(ScreenshotQueries, DeletionsAndTheirLines) {
  TempDatabase t;  // now: 2024-01-15T09:00:00+00:00
  t.clock->set_utc(testing::fixture_start_time() + milliseconds(250));
  shot(t, "2024-01-13T09:00:00+00:00");
  shot(t, "2024-01-14T09:00:00.249+00:00");
  const int64_t keep = shot(t, "2024-01-14T09:00:00.251+00:00");
  shot(t, "2024-01-15T09:00:00.100+00:00");
  const int64_t future = shot(t, "2024-01-15T10:00:00+00:00");

  console::Capture capture;
  EXPECT_EQ(t.db.soft_delete_screenshot(keep).value_or(-1), 1);
  EXPECT_EQ(t.db.soft_delete_screenshot(keep).value_or(-1), 0);  // deleted already: nothing changes
  EXPECT_EQ(t.db.soft_delete_screenshot(777).value_or(-1), 0);
  EXPECT_EQ(t.db.get_screenshot_image(keep).value_or({}), image_of(64, 64));  // image kept

  EXPECT_EQ(t.db.delete_old_screenshots(1).value_or(-1), 2);  // soft-deleted or not alike
  EXPECT_EQ(t.db.delete_old_screenshots(0).value_or(-1), 2);
  EXPECT_EQ(t.db.delete_old_screenshots(-1).value_or(-1), 1);
  auto far = t.db.delete_old_screenshots(800'000);
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error(), "Retention period out of range");
  auto before_year_one = t.db.delete_old_screenshots(std::numeric_limits<int32_t>::max());
  ASSERT_FALSE(before_year_one);
  EXPECT_EQ(before_year_one.error(), "Retention period out of range");

  shot(t, "2024-01-15T08:00:00+00:00");
  shot(t, "2024-01-15T08:01:00+00:00");
  EXPECT_EQ(t.db.delete_all_screenshots().value_or(-1), 2);
  EXPECT_EQ(t.db.get_screenshot_stats().value_or({.total = -1}), ScreenshotStats{});
  EXPECT_EQ(capture.out_lines(),
            (std::vector<std::string>{fmt::format("🗑️  Soft-deleted screenshot ID: {}", keep),
                                      "🗑️  Deleted 2 screenshots from database"}));
  (void)future;
}

TEST(ScreenshotQueries, RowsOfTheWrongKindFailTheRead) {
  TempDatabase t;
  shot(t, "2024-01-15T08:00:00+00:00");
  SqliteProbe probe(t.path);
  probe.exec(
      "INSERT INTO screenshots (timestamp, compressed_image, image_hash, file_size_bytes, "
      "window_title, app_name) VALUES ('2024-01-15T08:05:00+00:00', X'00', '1', 1, NULL, 'x')");
  auto recent = t.db.get_recent_screenshots(-1);
  ASSERT_FALSE(recent);
  EXPECT_EQ(recent.error(), "Column 2 (window_title) holds NULL where text is needed");
  auto unsent = t.db.get_unsent_screenshots(-1);
  ASSERT_FALSE(unsent);
  EXPECT_EQ(unsent.error(), "Column 3 (window_title) holds NULL where text is needed");
  probe.exec("UPDATE screenshots SET window_title = 't', file_size_bytes = -1 WHERE id = 2");
  recent = t.db.get_recent_screenshots(-1);
  ASSERT_FALSE(recent);
  EXPECT_EQ(recent.error(),
            "Column 4 (file_size_bytes) holds -1, out of range for an unsigned integer");
}

}  // namespace
}  // namespace zarno
