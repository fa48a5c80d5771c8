// Tracking commands.
#include <fmt/format.h>

#include <chrono>

#include "app/app_state.h"
#include "commands/builtin_commands.h"
#include "db/database.h"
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

TrackingShared tracking_members(AppState& state) {
  return TrackingShared{state.db, state.is_tracking, state.last_heartbeat,
                        state.generations.tracking, state.session_user_id};
}

Result<json> start_tracking_command(AppState& state, const CommandServices& services) {
  const bool started =
      start_tracking(tracking_members(state), services.make_tracker, services.clock);
  return json(started ? "Tracking started" : "Already tracking");
}

Result<json> stop_tracking_command(AppState& state, const CommandArgs&) {
  stop_tracking(tracking_members(state));
  return json("Tracking stopped");
}

Result<json> get_tracking_health(AppState& state, const CommandServices& services) {
  const bool tracking = state.is_tracking->get();
  const UtcTime heartbeat = state.last_heartbeat->get();
  const int64_t seconds =
      std::chrono::duration_cast<std::chrono::seconds>(services.clock->now_utc() - heartbeat)
          .count();
  // A desktop that names no window or no idle time to this program records less than it seems:
  // said on every answer, so the page can show it.
  const bool sources_missing = !services.missing_tracking_sources.empty();
  const char* status = !tracking                        ? "stopped"
                       : seconds >= kErrorAfterSeconds  ? "error"
                       : seconds >= kWarningAfterSeconds ? "warning"
                       : sources_missing                ? "degraded"
                                                        : "healthy";
  json answer{
      {"is_healthy", tracking && seconds < kWarningAfterSeconds && !sources_missing},
      {"is_tracking", tracking},
      {"last_heartbeat", to_rfc3339(heartbeat)},
      {"seconds_since_heartbeat", seconds},
      {"status", status},
  };
  if (sources_missing) answer["missing_sources"] = services.missing_tracking_sources;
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
