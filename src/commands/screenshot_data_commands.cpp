// Screenshot data commands.
#include <fmt/format.h>

#include <string_view>

#include "state/app_state.h"
#include "commands/builtin_commands.h"
#include "db/database.h"
#include "util/base64.h"

namespace zarno::commands {
namespace {

using nlohmann::json;

json screenshots_to_json(const std::vector<ScreenshotInfo>& rows) {
  json items = json::array();
  for (const ScreenshotInfo& row : rows) {
    items.push_back({
        {"analyzed", row.sent_to_ai},
        {"app_name", row.app_name},
        {"id", row.id},
        {"is_duplicate", row.is_duplicate},
        {"size_kb", row.file_size_bytes / 1024},
        {"timestamp", row.timestamp},
        {"window_title", row.window_title},
    });
  }
  return items;
}

// Database failures count as zeros: the answer never fails.
Result<json> get_screenshot_stats(AppState& state, const CommandArgs&) {
  const ScreenshotStats shots =
      state.db->lock()->get_screenshot_stats().value_or(ScreenshotStats{});
  const std::optional<std::string> user = state.session_user_id->get();
  const AiContextCounts contexts =
      state.db->lock()->get_ai_context_counts(user).value_or(AiContextCounts{});
  return json_text_answer({
      {"ai_contexts_total", contexts.total},
      {"ai_contexts_unsynced", contexts.unsynced},
      {"analyzed", shots.analyzed},
      {"count", shots.total},
      {"deleted", shots.deleted},
      {"duplicates", shots.duplicates},
      {"pending_analysis", shots.pending},
      {"total_screenshots", shots.total},
  });
}

Result<json> screenshot_list(Result<std::vector<ScreenshotInfo>> rows) {
  if (!rows) return Error{fmt::format("Failed to get screenshots: {}", rows.error())};
  return json_text_answer(screenshots_to_json(*rows));
}

Result<json> get_recent_screenshots(AppState& state, const CommandArgs& args) {
  return screenshot_list(state.db->lock()->get_recent_screenshots(args.i32("limit")));
}

Result<json> get_screenshots_for_date(AppState& state, const CommandArgs& args) {
  return screenshot_list(state.db->lock()->get_screenshots_for_date(args.text("date")));
}

Result<json> get_screenshot_image(AppState& state, const CommandArgs& args) {
  auto image = state.db->lock()->get_screenshot_image(args.i64("screenshotId"));
  if (!image) return Error{fmt::format("Failed to get screenshot image: {}", image.error())};
  const std::string_view bytes(reinterpret_cast<const char*>(image->data()), image->size());
  return json("data:image/webp;base64," + base64_encode(bytes));
}

Result<json> get_deleted_screenshot_count(AppState& state, const CommandArgs& args) {
  auto count = state.db->lock()->count_deleted_screenshots(args.text("date"));
  if (!count) return Error{fmt::format("Failed to get deleted count: {}", count.error())};
  return json(*count);
}

Result<json> delete_screenshot(AppState& state, const CommandArgs& args) {
  const int64_t id = args.i64("screenshotId");
  auto deleted = state.db->lock()->soft_delete_screenshot(id);
  if (!deleted) return Error{fmt::format("Failed to delete: {}", deleted.error())};
  if (*deleted == 0) return Error{fmt::format("Failed to delete: no screenshot {}", id)};
  return json(fmt::format("🗑️ Deleted screenshot {}", id));
}

Result<json> delete_all_screenshots(AppState& state, const CommandArgs&) {
  auto deleted = state.db->lock()->delete_all_screenshots();
  if (!deleted) return Error{fmt::format("Failed to delete: {}", deleted.error())};
  return json(fmt::format("🗑️ Deleted {} screenshots", *deleted));
}

Result<json> cleanup_old_screenshots(AppState& state, const CommandArgs& args) {
  const int32_t days = args.i32("days");
  auto deleted = state.db->lock()->delete_old_screenshots(days);
  if (!deleted) return Error{fmt::format("Failed to delete: {}", deleted.error())};
  return json(fmt::format("Deleted {} screenshots older than {} days", *deleted, days));
}

}  // namespace

void register_screenshot_data_commands(CommandRegistry& registry) {
  registry.must_add("get_screenshot_stats", get_screenshot_stats);
  registry.must_add("get_recent_screenshots", get_recent_screenshots);
  registry.must_add("get_screenshots_for_date", get_screenshots_for_date);
  registry.must_add("get_screenshot_image", get_screenshot_image);
  registry.must_add("get_deleted_screenshot_count", get_deleted_screenshot_count);
  registry.must_add("delete_screenshot", delete_screenshot);
  registry.must_add("delete_all_screenshots", delete_all_screenshots);
  registry.must_add("cleanup_old_screenshots", cleanup_old_screenshots);
}

}  // namespace zarno::commands
