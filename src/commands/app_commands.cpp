// Application and platform commands.
#include <fmt/format.h>

#include "state/app_state.h"
#include "state/config.h"
#include "commands/builtin_commands.h"
#include "platform/desktop_shell.h"
#include "util/console.h"

namespace zarno::commands {
namespace {

using nlohmann::json;

// "{platform} - {name} v{version}".
Result<json> get_platform_info(AppState& state, const CommandArgs&) {
  const AppConfig& app = state.config->app;
  return json(fmt::format("{} - {} v{}", state.tracker->platform_name(), app.name, app.version));
}

Result<json> get_config_info(AppState& state, const CommandArgs&) {
  const Config& config = *state.config;
  const json info = {
      {"app",
       {{"environment", config.app.environment},
        {"name", config.app.name},
        {"version", config.app.version}}},
      {"features",
       {{"ai_analysis_enabled", config.features.ai_analysis.enabled},
        {"auth_required", config.features.auth.required},
        {"screenshots_enabled", config.features.screenshots.enabled},
        {"sync_enabled", config.features.sync.enabled}}},
      {"is_demo_mode", is_demo_mode(config.app)},
  };
  return json_text_answer(info);
}

Result<json> get_system_timezone(const CommandServices& services) {
  auto zone = services.os.system->time_zone_name();
  return json(zone ? *zone : std::string("Unknown"));
}

Result<json> terminal_log(AppState&, const CommandArgs& args) {
  console::out("🔵🔵🔵 BUTTON CLICKED: " + args.text("message"));
  return json("logged");
}

// Brings the main window forward and asks the page to show its settings; every failure (no
// window, show, focus, emit) is ignored. Answers null.
Result<json> open_settings(AppState&, const CommandArgs& args) {
  platform::DesktopShell& shell = args.shell();
  if (shell.show_main_window()) (void)shell.emit(platform::kShowSettingsEvent, nullptr);
  return json(nullptr);
}

// No permission gates this platform's accessibility or screen capture.
Result<json> check_permission(AppState&, const CommandArgs&) { return json(true); }

Result<json> trigger_screen_recording_prompt(AppState&, const CommandArgs&) {
  console::out("📸 Not macOS - no prompt to trigger");
  return json(nullptr);
}

Result<json> open_system_settings(AppState&, const CommandArgs&) {
  return Error{"System settings only supported on macOS"};
}

Result<json> get_app_diagnostics(AppState&, const CommandArgs&) { return json("Not macOS"); }

}  // namespace

void register_app_commands(CommandRegistry& registry, const CommandServices& services) {
  registry.must_add("get_platform_info", get_platform_info);
  registry.must_add("get_config_info", get_config_info);
  registry.must_add("get_system_timezone", [services](AppState&, const CommandArgs&) {
    return get_system_timezone(services);
  });
  registry.must_add("terminal_log", terminal_log);
  registry.must_add("open_settings", open_settings);
  registry.must_add("check_accessibility_permission", check_permission);
  registry.must_add("check_screen_recording_permission", check_permission);
  registry.must_add("trigger_screen_recording_prompt", trigger_screen_recording_prompt);
  registry.must_add("open_system_settings", open_system_settings);
  registry.must_add("get_app_diagnostics", get_app_diagnostics);
}

}  // namespace zarno::commands
