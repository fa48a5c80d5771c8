// Activity data commands.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "state/app_state.h"
#include "commands/builtin_commands.h"
#include "commands/remote_delete.h"
#include "db/database.h"
#include "util/console.h"
#include "util/time_text.h"

namespace zarno::commands {
namespace {

using nlohmann::json;

// The logged-in user, whose rows and nobody's the lists, figures and changes cover: rows another
// account recorded on this computer wait for that account.
std::optional<std::string> viewer(AppState& state) { return state.session_user_id->get(); }

// A long edit runs in steps, each its own transaction under its own hold of the database:
// another command waits for one step, not for the whole edit. Each step's size (rows, or ids read
// for a pattern) follows the time the one before took, its commit's wait for the disk included,
// aiming at kStepTime: on a slow or busy disk the steps get smaller instead of longer.
constexpr auto kStepTime = std::chrono::milliseconds(25);
struct StepSizes {
  int64_t first;
  int64_t least;
  int64_t most;
};
constexpr StepSizes kEditStepRows{500, 20, 20'000};
constexpr StepSizes kPatternStepIds{5'000, 500, 500'000};

// The size of the next step after one of `size` took `took`: in proportion to the time aimed at,
// growing at most by half a step (one quick step says little about the next commit's wait).
int64_t next_step_size(int64_t size, std::chrono::steady_clock::duration took, StepSizes sizes) {
  const double took_ms =
      std::max(std::chrono::duration<double, std::milli>(took).count(), 0.5);
  const double aimed = static_cast<double>(size) * static_cast<double>(kStepTime.count()) / took_ms;
  const double next = std::min(aimed, 1.5 * static_cast<double>(size));
  return std::clamp(static_cast<int64_t>(next), sizes.least, sizes.most);
}

// Runs `step(db, after_id, size)` under the database lock, once per step, until one says it is
// done; returns the rows changed in all. Readers of new rows hear of the edit once, at the end
// (activity_edits moves by exactly one for an edit that changed rows: the page counts on it to
// know its own edit from another one).
template <typename Step>
Result<int64_t> run_in_steps(AppState& state, StepSizes sizes, Step step) {
  int64_t changed = 0;
  int64_t after_id = 0;
  int64_t size = sizes.first;
  for (;;) {
    {
      auto db = state.db->lock();
      const auto started = std::chrono::steady_clock::now();
      auto done = step(db.get(), after_id, size);
      if (!done) {
        if (changed > 0) db->count_activity_edit();
        return std::move(done).take_error();
      }
      changed += done->changed;
      after_id = done->last_id;
      if (done->done) {
        if (changed > 0) db->count_activity_edit();
        return changed;
      }
      size = next_step_size(size, std::chrono::steady_clock::now() - started, sizes);
    }
    // The lock is no fair queue: without a pause this thread would take it again at once, ahead
    // of a command already waiting for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

template <typename Query>
Result<std::string> activity_list(AppState& state, Query query) {
  auto rows = query(state.db->lock().get());
  if (!rows) return Error{fmt::format("Database error: {}", rows.error())};
  return to_json(std::span<const Activity>(*rows));
}

// Without `afterId`: the newest `limit` activities as a JSON array. With it: only the rows recorded
// since that id, in {"edits":N,"activities":[...]} where N counts the other changes to stored
// activities (category changes, deletions, clean-ups); a reader that sees N move reads all again.
Result<std::string> get_recent_activities(AppState& state, const CommandArgs& args) {
  const int32_t limit = args.i32("limit");
  const std::optional<int64_t> after_id = args.optional_i64("afterId");
  const std::optional<std::string> user = viewer(state);
  if (!after_id) {
    return activity_list(state,
                         [&](Database& db) { return db.get_recent_activities(limit, user); });
  }
  uint64_t edits = 0;
  auto list = activity_list(state, [&](Database& db) {
    edits = db.activity_edits();
    // From the start: the newest rows through the timestamp index, not every row by id.
    if (*after_id <= 0) return db.get_recent_activities(limit, user);
    return db.get_activities_after(*after_id, limit, user);
  });
  if (!list) return list;
  return fmt::format(R"({{"edits":{},"activities":{}}})", edits, *list);
}

// The activities that started in [from, to) (RFC 3339 instants), newest first, in
// {"edits":N,"activities":[...]} as get_recent_activities answers rows after an id: a day or a
// week of the page's calendar, read whole however many rows it holds.
Result<std::string> get_activities_between(AppState& state, const CommandArgs& args) {
  const std::optional<UtcTime> from = parse_rfc3339(args.text("from"));
  const std::optional<UtcTime> to = parse_rfc3339(args.text("to"));
  if (!from || !to) return Error{"Invalid time range: expected RFC 3339 instants"};
  const std::optional<std::string> user = viewer(state);
  uint64_t edits = 0;
  auto list = activity_list(state, [&](Database& db) {
    edits = db.activity_edits();
    return db.get_activities_between(*from, *to, user);
  });
  if (!list) return list;
  return fmt::format(R"({{"edits":{},"activities":{}}})", edits, *list);
}

Result<std::string> get_activities_for_date(AppState& state, const CommandArgs& args) {
  const std::string& date = args.text("date");
  const std::optional<std::string> user = viewer(state);
  return activity_list(state,
                       [&](Database& db) { return db.get_activities_for_date(date, user); });
}

Result<std::string> get_unsynced_activities(AppState& state, const CommandArgs& args) {
  const int32_t limit = args.i32("limit");
  const std::optional<std::string> user = viewer(state);
  return activity_list(state,
                       [&](Database& db) { return db.get_unsynced_activities(limit, user); });
}

Result<json> check_duplicate_activities(AppState& state, const CommandArgs&) {
  const std::optional<std::string> user = viewer(state);
  auto report = state.db->lock()->find_duplicate_activities(user);
  if (!report) return Error{fmt::format("Error checking duplicates: {}", report.error())};
  return json(std::move(*report));
}

Result<json> set_app_category(AppState& state, const CommandArgs& args) {
  const std::string& app_name = args.text("appName");
  const std::string& category = args.text("category");
  const std::optional<std::string> user = viewer(state);
  auto updated = run_in_steps(state, kEditStepRows, [&](Database& db, int64_t after_id, int64_t rows) {
    return db.set_category_step(app_name, category, user, after_id, rows);
  });
  if (!updated) return Error{fmt::format("Failed to update category: {}", updated.error())};
  return json(fmt::format("Updated {} activities for '{}' to '{}'", *updated, app_name, category));
}

Result<json> delete_activity(AppState& state, const CommandArgs& args,
                             const CommandServices& services) {
  const int64_t id = args.i64("id");
  console::out(fmt::format("🔴 DELETE REQUEST for activity ID: {}", id));
  const std::optional<std::string> user = viewer(state);
  {
    auto db = state.db->lock();
    console::out("🔴 Attempting to delete from local database...");
    auto deleted = db->delete_activity(id, user);
    if (!deleted) {
      return Error{fmt::format("Failed to delete from local database: {}", deleted.error())};
    }
    // Another account's row is refused exactly like an unknown id, and its remote copy is left
    // alone: a remote row of this user with that local id belongs to an earlier row of the id.
    if (*deleted == 0) {
      console::out(fmt::format("⚠️ No activity {} to delete", id));
      return Error{fmt::format("Failed to delete from local database: no activity {}", id)};
    }
    console::out("✅ Deleted from local database");
  }
  console::out("🔴 Checking if logged in to Supabase...");
  if (auto user_id = session_user_id(state)) {
    console::out("✅ Logged in! Deleting from Supabase...");
    const int64_t local_ids[] = {id};
    auto remote = delete_remote_activities(state, *services.os.system, local_ids, *user_id);
    if (remote) {
      console::out(fmt::format("✅ Deleted activity {} from both local and Supabase", id));
    } else {
      console::out(
          fmt::format("⚠️ Deleted locally but Supabase delete failed: {}", remote.error()));
    }
  } else {
    console::out("⚠️ Not logged in - only deleted locally");
  }
  console::out(fmt::format("🎉 DELETE COMPLETE for ID: {}", id));
  return json(fmt::format("Activity {} deleted", id));
}

// The cloud copies deleted are those of exactly the local rows the pattern matched (cloud titles
// may be ciphertext, so the pattern itself is never sent).
Result<json> delete_activities_by_pattern(AppState& state, const CommandArgs& args,
                                          const CommandServices& services) {
  const std::string& pattern = args.text("windowTitlePattern");
  const std::optional<std::string> user = viewer(state);
  std::vector<int64_t> ids;
  auto steps = run_in_steps(state, kPatternStepIds, [&](Database& db, int64_t after_id, int64_t span) {
    return db.delete_by_pattern_step(pattern, user, after_id, span, ids);
  });
  if (!steps) {
    return Error{fmt::format("Failed to delete from local database: {}", steps.error())};
  }
  std::sort(ids.begin(), ids.end());  // RETURNING gives no order of its own
  const size_t count = ids.size();
  if (auto user_id = session_user_id(state)) {
    auto remote = delete_remote_activities(state, *services.os.system, ids, *user_id);
    if (remote) {
      console::out(fmt::format("✅ Deleted {} activities from both local and Supabase", count));
    } else {
      console::out(fmt::format("⚠️ Deleted {} locally but Supabase delete failed: {}", count,
                               remote.error()));
    }
  }
  return json(fmt::format("Deleted {} activities matching pattern '{}'", count, pattern));
}

Result<json> cleanup_old_activities(AppState& state, const CommandArgs& args) {
  const int64_t days = args.i64("retentionDays");
  const std::optional<std::string> user = viewer(state);
  auto cutoff = state.db->lock()->retention_cutoff_text(days);
  if (!cutoff) return Error{fmt::format("Failed to cleanup old activities: {}", cutoff.error())};
  auto deleted = run_in_steps(state, kEditStepRows, [&](Database& db, int64_t, int64_t rows) {
    return db.delete_old_synced_step(*cutoff, user, rows);
  });
  if (!deleted) return Error{fmt::format("Failed to cleanup old activities: {}", deleted.error())};
  console::out(
      fmt::format("🧹 Cleaned up {} old activities (older than {} days)", *deleted, days));
  return json(fmt::format("Cleaned up {} old activities (older than {} days)", *deleted, days));
}

// Written by hand: the keys keep the order total, unsynced, size_kb.
Result<json> get_db_stats(AppState& state, const CommandArgs&) {
  const std::optional<std::string> user = viewer(state);
  auto stats = state.db->lock()->get_db_stats(user);
  if (!stats) return Error{fmt::format("Failed to get database stats: {}", stats.error())};
  return json(fmt::format(R"({{"total":{},"unsynced":{},"size_kb":{}}})", stats->total_activities,
                          stats->unsynced_activities, stats->size_kb));
}

}  // namespace

void register_activity_commands(CommandRegistry& registry, const CommandServices& services) {
  registry.must_add_json_text("get_recent_activities", get_recent_activities);
  registry.must_add_json_text("get_activities_for_date", get_activities_for_date);
  registry.must_add_json_text("get_activities_between", get_activities_between);
  registry.must_add_json_text("get_unsynced_activities", get_unsynced_activities);
  registry.must_add("check_duplicate_activities", check_duplicate_activities);
  registry.must_add("set_app_category", set_app_category);
  registry.must_add("delete_activity", [services](AppState& state, const CommandArgs& args) {
    return delete_activity(state, args, services);
  });
  registry.must_add("delete_activities_by_pattern",
                    [services](AppState& state, const CommandArgs& args) {
                      return delete_activities_by_pattern(state, args, services);
                    });
  registry.must_add("cleanup_old_activities", cleanup_old_activities);
  registry.must_add("get_db_stats", get_db_stats);
}

}  // namespace zarno::commands
