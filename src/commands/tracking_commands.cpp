// Tracking commands.
#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>

#include "state/app_state.h"
#include "commands/builtin_commands.h"
#include "db/database.h"
#include "db/store_backlog.h"
#include "screenshot/screenshot_capture.h"
#include "tracker/tracking_loop.h"
#include "util/console.h"
#include "util/number_text.h"

namespace zarno::commands {
namespace {

using nlohmann::json;

constexpr uint64_t kMinIdleThreshold = kMinIdleThresholdSeconds;
constexpr uint64_t kDefaultIdleThreshold = 300;
constexpr int64_t kWarningAfterSeconds = 300;
constexpr int64_t kErrorAfterSeconds = 600;

Result<json> start_tracking_command(AppState& state, const CommandServices& services) {
  const bool started =
      start_tracking(tracking_members(state),
                     [desktop = services.os.desktop] { return desktop->make_tracker(); },
                     services.os.clock);
  return json(started ? "Tracking started" : "Already tracking");
}

Result<json> stop_tracking_command(AppState& state, const CommandArgs&) {
  stop_tracking(tracking_members(state));
  return json("Tracking stopped");
}

Result<json> get_tracking_health(AppState& state, const CommandServices& services) {
  const platform::SourceReport sources = services.os.desktop->report();
  const bool tracking = state.is_tracking->get();
  const UtcTime heartbeat = state.last_heartbeat->get();
  const int64_t seconds =
      std::chrono::duration_cast<std::chrono::seconds>(services.os.clock->now_utc() - heartbeat)
          .count();
  // A desktop that names no window or no idle time to this program, or gives it no screen images
  // (no source, or one that refuses), records less than it seems: said on every answer, so the
  // page can show it.
  std::vector<std::string> missing;
  for (const auto& source : {sources.missing_window, sources.missing_idle}) {
    if (source) missing.push_back(*source);
  }
  std::optional<std::string> screenshots_missing = state.screen_capture->lock()->refusal;
  if (sources.missing_capture) screenshots_missing = sources.missing_capture;
  if (screenshots_missing) missing.push_back(*screenshots_missing);
  const bool sources_missing = !missing.empty();
  // Stores that fail (a full disk) keep what is tracked in memory only: said until one succeeds.
  const StoreBacklog::Health store = state.store_backlog->health();
  const bool store_failing = store.error.has_value();
  const char* status = !tracking                        ? "stopped"
                       : seconds >= kErrorAfterSeconds  ? "error"
                       : seconds >= kWarningAfterSeconds ? "warning"
                       : store.disk_full                ? "disk_full"
                       : store_failing                  ? "not_saving"
                       : sources_missing                ? "degraded"
                                                        : "healthy";
  json answer{
      {"is_healthy",
       tracking && seconds < kWarningAfterSeconds && !sources_missing && !store_failing},
      {"is_tracking", tracking},
      {"last_heartbeat", to_rfc3339(heartbeat)},
      {"seconds_since_heartbeat", seconds},
      {"status", status},
  };
  if (sources_missing) answer["missing_sources"] = missing;
  // Which of them keeps screenshots from being taken, so that the page's switch can say it.
  if (screenshots_missing) answer["screenshots_missing"] = *screenshots_missing;
  if (store_failing) {
    answer["store_error"] = *store.error;
    answer["disk_full"] = store.disk_full;
    answer["store_failing_since"] = to_rfc3339(*store.failing_since);
  }
  if (store_failing || store.waiting_activities > 0)
    answer["unsaved_activities"] = store.waiting_activities;
  if (sources.extension_offered) answer["extension_offered"] = true;
  return json_text_answer(answer);
}

// Never fails: a missing or too small value is repaired to the default, an unreadable one is
// left in place, and either way the default is answered.
Result<json> get_idle_threshold(AppState& state, const CommandArgs&) {
  auto db = state.db->lock();
  auto stored = db->get_setting(settings_keys::kIdleThresholdSeconds);
  if (!stored) {
    console::err(fmt::format("⚠️ Database error getting idle threshold: {}, using default",
                             stored.error()));
    return json(kDefaultIdleThreshold);
  }
  const auto store_default = [&] {
    (void)db->set_setting(settings_keys::kIdleThresholdSeconds,
                          std::to_string(kDefaultIdleThreshold));
  };
  if (!*stored) {
    store_default();
    return json(kDefaultIdleThreshold);
  }
  auto seconds = parse_u64_decimal(**stored);
  if (!seconds) {
    console::err(
        fmt::format("⚠️ Failed to parse idle threshold: {}, using default", seconds.error()));
    return json(kDefaultIdleThreshold);
  }
  if (*seconds < kMinIdleThreshold) {
    console::err(fmt::format("⚠️ Invalid idle threshold: {}s (minimum: {}s), using default",
                             *seconds, kMinIdleThreshold));
    store_default();
    return json(kDefaultIdleThreshold);
  }
  return json(*seconds);
}

Result<json> set_idle_threshold(AppState& state, const CommandArgs& args) {
  const uint64_t seconds = args.u64("seconds");
  if (seconds < kMinIdleThreshold) {
    return Error{fmt::format("Idle threshold must be at least {} seconds", kMinIdleThreshold)};
  }
  auto saved =
      state.db->lock()->set_setting(settings_keys::kIdleThresholdSeconds, std::to_string(seconds));
  if (!saved) return Error{fmt::format("Database error: {}", saved.error())};
  console::out(fmt::format("✅ Idle threshold set to {} seconds", seconds));
  return json(fmt::format("Idle threshold set to {} seconds", seconds));
}

}  // namespace

void register_tracking_commands(CommandRegistry& registry, const CommandServices& services) {
  registry.must_add("start_tracking", [services](AppState& state, const CommandArgs&) {
    return start_tracking_command(state, services);
  });
  registry.must_add("stop_tracking", stop_tracking_command);
  registry.must_add("get_tracking_health", [services](AppState& state, const CommandArgs&) {
    return get_tracking_health(state, services);
  });
  registry.must_add("get_idle_threshold", get_idle_threshold);
  registry.must_add("set_idle_threshold", set_idle_threshold);
}

}  // namespace zarno::commands
