// The operations of Database on the table `ai_contexts`.
#include <fmt/format.h>

#include <limits>

#include "db/database.h"
#include "db/transaction.h"

namespace zarno {
namespace {

// A REAL or INTEGER confidence rounded to single precision; NULL gives 0.
Result<float> read_confidence(const db::Statement& stmt, int index) {
  auto value = stmt.optional_number_column(index);
  if (!value) return std::move(value).take_error();
  return value->has_value() ? static_cast<float>(**value) : 0.0f;
}

// Read as a 32-bit integer, true when not 0; NULL, another kind or a value beyond 32 bits is
// false rather than an error.
bool read_lenient_flag(const db::Statement& stmt, int index) {
  auto value = stmt.int32_column(index);
  return value.ok() && *value != 0;
}

// The nine leading columns shared by the list and the day view.
Status read_range_fields(const db::Statement& stmt, AiContextRangeRecord& r) {
  ZARNO_DB_READ(r.id, stmt.text_column(0));
  ZARNO_DB_READ(r.screenshot_ids, stmt.text_column(1));
  ZARNO_DB_READ(r.detected_task, stmt.text_column_or(2, ""));
  ZARNO_DB_READ(r.category, stmt.text_column_or(3, ""));
  ZARNO_DB_READ(r.extracted_text, stmt.text_column_or(4, ""));
  ZARNO_DB_READ(r.topics, stmt.text_column_or(5, "[]"));
  ZARNO_DB_READ(r.sentiment, stmt.text_column_or(6, ""));
  ZARNO_DB_READ(r.confidence_score, read_confidence(stmt, 7));
  r.synced_to_cloud = read_lenient_flag(stmt, 8);
  return {};
}

Status read_list_record(const db::Statement& row, AiContextRecord& r) {
  if (auto status = read_range_fields(row, r); !status) return status;
  ZARNO_DB_READ(r.period_start, row.text_column_or(9, ""));
  ZARNO_DB_READ(r.created_at, row.text_column_or(10, ""));
  return {};
}

Status read_unsynced_record(const db::Statement& row, UnsyncedAiContext& r) {
  ZARNO_DB_READ(r.id, row.text_column(0));
  ZARNO_DB_READ(r.period_start, row.text_column(1));
  ZARNO_DB_READ(r.period_end, row.text_column(2));
  ZARNO_DB_READ(r.detected_task, row.text_column_or(3, ""));
  ZARNO_DB_READ(r.category, row.text_column_or(4, ""));
  ZARNO_DB_READ(r.extracted_text, row.text_column_or(5, ""));
  ZARNO_DB_READ(r.topics, row.text_column_or(6, "[]"));
  ZARNO_DB_READ(r.sentiment, row.text_column_or(7, ""));
  float confidence = 0;
  ZARNO_DB_READ(confidence, read_confidence(row, 8));
  r.confidence_score = static_cast<double>(confidence);
  return {};
}

// The unsynced contexts, with room for one more condition after the flag.
constexpr const char* kUnsyncedAiContexts =
    "SELECT id, period_start, period_end, detected_task, category, extracted_text, topics, "
    "sentiment, confidence_score, 1 as screenshot_count FROM ai_contexts WHERE synced_to_cloud "
    "= 0 {}ORDER BY period_start ASC LIMIT 100";

}  // namespace

Status Database::insert_ai_context(const NewAiContext& c, std::optional<std::string_view> owner) {
  auto stmt = prepare(
      "INSERT INTO ai_contexts (id, screenshot_ids, detected_task, category, extracted_text, "
      "topics, sentiment, confidence_score, ai_model, processing_time_ms, period_start, "
      "period_end, owner_user_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind_text(1, c.id);
  stmt->bind_text(2, c.screenshot_ids);
  stmt->bind_text(3, c.detected_task);
  stmt->bind_text(4, c.category);
  stmt->bind_text(5, c.extracted_text);
  stmt->bind_text(6, c.topics);
  stmt->bind_text(7, c.sentiment);
  stmt->bind_double(8, static_cast<double>(c.confidence_score));
  stmt->bind_text(9, c.ai_model);
  stmt->bind_int64(10, c.processing_time_ms);
  stmt->bind_text(11, c.period_start);
  stmt->bind_text(12, c.period_end);
  db::bind_text_or_null(*stmt, 13, owner);
  return stmt->run();
}

Result<std::vector<AiContextRecord>> Database::get_recent_ai_contexts(int32_t limit,
                                                                      RowViewer viewer) {
  auto stmt = prepare(fmt::format(
      "SELECT id, screenshot_ids, detected_task, category, extracted_text, topics, sentiment, "
      "confidence_score, synced_to_cloud, period_start, created_at FROM ai_contexts WHERE {} "
      "ORDER BY created_at DESC LIMIT ?1",
      db::visible_to(2)));
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind_int64(1, limit);
  db::bind_text_or_null(*stmt, 2, viewer);
  return db::read_all<AiContextRecord>(*stmt, read_list_record);
}

Result<std::vector<AiContextRangeRecord>> Database::get_ai_contexts_in_range(std::string_view start,
                                                                             std::string_view end,
                                                                             RowViewer viewer) {
  auto stmt = prepare(fmt::format(
      "SELECT id, screenshot_ids, detected_task, category, extracted_text, topics, sentiment, "
      "confidence_score, synced_to_cloud FROM ai_contexts WHERE (period_start <= ?2 AND "
      "period_end >= ?1) AND {} ORDER BY period_start DESC LIMIT 100",
      db::visible_to(3)));
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind_text(1, start);
  stmt->bind_text(2, end);
  db::bind_text_or_null(*stmt, 3, viewer);
  return db::read_all<AiContextRangeRecord>(*stmt, read_range_fields);
}

Result<std::vector<UnsyncedAiContext>> Database::get_unsynced_ai_contexts() {
  auto stmt = prepare(fmt::format(kUnsyncedAiContexts, ""));
  if (!stmt) return std::move(stmt).take_error();
  return db::read_all<UnsyncedAiContext>(*stmt, read_unsynced_record);
}

Result<std::vector<UnsyncedAiContext>> Database::get_unsynced_ai_contexts(
    std::string_view user_id) {
  auto stmt = prepare(
      fmt::format(kUnsyncedAiContexts, "AND (owner_user_id IS NULL OR owner_user_id = ?1) "));
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind_text(1, user_id);
  return db::read_all<UnsyncedAiContext>(*stmt, read_unsynced_record);
}

Status Database::mark_ai_contexts_synced(std::span<const std::string> ids) {
  auto stmt =
      prepare("UPDATE ai_contexts SET synced_to_cloud = 1, last_synced_at = ?1 WHERE id = ?2");
  if (!stmt) return std::move(stmt).take_error();
  const std::string now = now_text();
  return db::run_mark_loop(*statements_, ids.size(), [&](size_t i) {
    stmt->reset();
    stmt->bind_text(1, now);
    stmt->bind_text(2, ids[i]);
    return stmt->run();
  });
}

Result<AiContextCounts> Database::get_ai_context_counts(RowViewer viewer) {
  AiContextCounts counts;
  ZARNO_DB_READ(counts.total,
                db::count32(count("SELECT COUNT(*) FROM ai_contexts WHERE " + db::visible_to(1),
                                  viewer)));
  ZARNO_DB_READ(counts.unsynced,
                db::count32(count("SELECT COUNT(*) FROM ai_contexts WHERE synced_to_cloud = 0 AND " +
                                      db::visible_to(1),
                                  viewer)));
  return counts;
}

}  // namespace zarno
