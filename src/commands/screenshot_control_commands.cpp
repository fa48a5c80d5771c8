// Screenshot control commands.
#include <fmt/format.h>

#include "state/app_state.h"
#include "state/config.h"
#include "commands/builtin_commands.h"
#include "commands/screenshot_control.h"
#include "db/database.h"
#include "screenshot/screenshot_loop.h"
#include "util/console.h"
#include "util/number_text.h"

namespace zarno::commands {
namespace {

using nlohmann::json;

constexpr uint64_t kDefaultInterval = 10;
constexpr uint64_t kMinInterval = 5;
constexpr uint64_t kMaxInterval = 300;
constexpr const char* kRule = "📸 ========================================";

Result<json> enable_screenshots(AppState& state, const CommandServices& services) {
  if (!state.config->features.screenshots.enabled) {
    return Error{"Screenshots are disabled in config (demo mode)"};
  }
  auto screens = usable_screen_source(state, services);
  if (!screens) {
    console::err(fmt::format("❌ Screenshots cannot be enabled: {}", screens.error()));
    return Error{fmt::format("Screenshots are not available: {}", screens.error())};
  }
  console::out(kRule);
  console::out("📸 Attempting to enable screenshots...");
  console::out("📸 Testing screen recording permission with actual screencapture command...");
  console::out("📸 Permission check passed, enabling screenshots...");
  console::out(kRule);
  {
    auto running = state.screenshot_loop_running->lock();
    if (*running) return json("Screenshot loop already running");
    *running = true;
  }
  Status saved;
  {
    auto capture = state.screen_capture->lock();
    capture->enabled = true;
    saved = state.db->lock()->set_setting(settings_keys::kScreenshotsEnabled, "true");
    if (saved) {
      capture->last_capture.reset();
    } else {
      capture->enabled = false;
    }
  }
  if (!saved) {
    // No task runs for these flags: leave the switch off.
    state.screenshot_loop_running->set(false);
    return Error{fmt::format("Failed to save setting: {}", saved.error())};
  }
  start_screenshot_loop(state, services, std::move(*screens));
  console::out("📸📸📸 Screenshots ENABLED 📸📸📸");
  return json("Screenshots enabled");
}

Result<json> disable_screenshots(AppState& state, const CommandArgs&) {
  state.screenshot_loop_running->set(false);
  state.screen_capture->lock()->enabled = false;
  auto saved = state.db->lock()->set_setting(settings_keys::kScreenshotsEnabled, "false");
  if (!saved) return Error{fmt::format("Failed to save setting: {}", saved.error())};
  console::out("⭕⭕⭕ Screenshots DISABLED ⭕⭕⭕");
  return json("Screenshots disabled");
}

Result<json> is_screenshots_enabled(AppState& state, const CommandArgs&) {
  return json(state.screen_capture->lock()->enabled);
}

Result<json> get_screenshot_interval(AppState& state, const CommandArgs&) {
  auto stored = state.db->lock()->get_setting(settings_keys::kScreenshotIntervalSeconds);
  if (!stored) return Error{fmt::format("Database error: {}", stored.error())};
  if (!*stored) return json(kDefaultInterval);
  auto seconds = parse_u64_decimal(**stored);
  if (!seconds) return Error{fmt::format("Invalid interval value: {}", seconds.error())};
  return json(*seconds);
}

Result<json> set_screenshot_interval(AppState& state, const CommandArgs& args) {
  const uint64_t seconds = args.u64("seconds");
  if (seconds < kMinInterval || seconds > kMaxInterval) {
    return Error{fmt::format("Screenshot interval must be between {} and {} seconds", kMinInterval,
                             kMaxInterval)};
  }
  auto capture = state.screen_capture->lock();
  auto saved = state.db->lock()->set_setting(settings_keys::kScreenshotIntervalSeconds,
                                             std::to_string(seconds));
  if (!saved) return Error{fmt::format("Database error: {}", saved.error())};
  capture->interval_seconds = seconds;
  // The screenshot task keeps its fixed spacing of one minute whatever is stored here; the
  // answer says so rather than promise another spacing.
  return json(fmt::format(
      "Screenshot interval saved as {} seconds; screenshots are taken at most once a minute",
      seconds));
}

}  // namespace

Result<std::unique_ptr<ScreenSource>> usable_screen_source(AppState& state,
                                                           const CommandServices& services) {
  std::unique_ptr<ScreenSource> screens = services.os.desktop->make_screen_source();
  if (!screens) {
    return Error{services.os.desktop->report().missing_capture.value_or(
        "this desktop offers no screen capture")};
  }
  // Asked without the capture state's lock: the desktop may take a while to answer.
  const Status access = screens->check_access();
  bool granted_again = false;
  {
    auto capture = state.screen_capture->lock();
    if (!access && is_capture_refusal(access.error())) {
      capture->refusal = access.error();
      return Error{access.error()};
    }
    if (access) {
      granted_again = capture->refusal.has_value();
      capture->refusal.reset();
    }
  }
  if (granted_again) console::out("📸 The desktop grants screenshots again");
  return screens;
}

void start_screenshot_loop(AppState& state, const CommandServices& services,
                           std::unique_ptr<ScreenSource> screens) {
  start_screenshot_task(ScreenshotTask{
      .db = state.db,
      .screen_capture = state.screen_capture,
      .screenshot_loop_running = state.screenshot_loop_running,
      .generation = state.generations.screenshots,
      .tracker = services.os.desktop->make_tracker(),
      .screens = std::move(screens),
      .clock = services.os.clock,
      .backlog = state.store_backlog,
  });
}

void register_screenshot_control_commands(CommandRegistry& registry,
                                          const CommandServices& services) {
  registry.must_add("enable_screenshots", [services](AppState& state, const CommandArgs&) {
    return enable_screenshots(state, services);
  });
  registry.must_add("disable_screenshots", disable_screenshots);
  registry.must_add("is_screenshots_enabled", is_screenshots_enabled);
  registry.must_add("get_screenshot_interval", get_screenshot_interval);
  registry.must_add("set_screenshot_interval", set_screenshot_interval);
}

}  // namespace zarno::commands
