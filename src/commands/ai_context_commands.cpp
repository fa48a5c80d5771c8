// AI context queries: the stored AI results as JSON text for the page.
#include <fmt/format.h>

#include "state/app_state.h"
#include "commands/builtin_commands.h"
#include "db/database.h"

namespace zarno::commands {
namespace {

using nlohmann::json;

// The fields both lists share. `topics` and `screenshot_ids` stay the stored texts, unparsed.
// The score is widened to double; a value that is not finite is written as null by the JSON
// writer.
json range_item(const AiContextRangeRecord& row) {
  json item = json::object();
  item["category"] = row.category;
  item["confidence"] = static_cast<double>(row.confidence_score);
  item["detected_task"] = row.detected_task;
  item["extracted_text"] = row.extracted_text;
  item["id"] = row.id;
  item["screenshot_ids"] = row.screenshot_ids;
  item["sentiment"] = row.sentiment;
  item["synced_to_cloud"] = row.synced_to_cloud;
  item["topics"] = row.topics;
  return item;
}

Error query_failed(const std::string& cause) {
  return Error{fmt::format("Failed to get AI contexts: {}", cause)};
}

Result<json> get_ai_contexts(AppState& state, const CommandArgs& args) {
  const int32_t limit = args.i32("limit");
  const std::optional<std::string> user = state.session_user_id->get();
  auto rows = state.db->lock()->get_recent_ai_contexts(limit, user);
  if (!rows) return query_failed(rows.error());
  json list = json::array();
  for (const AiContextRecord& row : *rows) {
    json item = range_item(row);
    item["created_at"] = row.created_at;
    item["period_start"] = row.period_start;
    item["timestamp"] = row.period_start;
    list.push_back(std::move(item));
  }
  return json_text_answer(list);
}

// The day's bounds are built from `date` as given; a text that is no date simply matches what
// its bounds match.
Result<json> get_ai_contexts_for_date(AppState& state, const CommandArgs& args) {
  const std::string& date = args.text("date");
  const std::string start = date + "T00:00:00Z";
  const std::string end = date + "T23:59:59Z";
  const std::optional<std::string> user = state.session_user_id->get();
  auto rows = state.db->lock()->get_ai_contexts_in_range(start, end, user);
  if (!rows) return query_failed(rows.error());
  json list = json::array();
  for (const AiContextRangeRecord& row : *rows) list.push_back(range_item(row));
  return json_text_answer(list);
}

}  // namespace

void register_ai_context_commands(CommandRegistry& registry) {
  registry.must_add("get_ai_contexts", get_ai_contexts);
  registry.must_add("get_ai_contexts_for_date", get_ai_contexts_for_date);
}

}  // namespace zarno::commands
