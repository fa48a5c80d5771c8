// Application and platform commands.
#include "commands/builtin_commands.h"
#include "shell/app.h"

namespace zarno::commands {
namespace {

// Brings the main window forward and asks the page to show its settings; every failure (no
// window, show, focus, emit) is ignored. Answers null.
Result<nlohmann::json> open_settings(AppState&, const CommandArgs& args) {
  shell::App& app = args.app();
  if (auto window = app.get_window(shell::kMainWindowLabel)) {
    shell::show_and_focus(*window);
    (void)app.emit(shell::kShowSettingsEvent, nullptr);
  }
  return nlohmann::json(nullptr);
}

}  // namespace

void register_app_commands(CommandRegistry& registry) {
  registry.must_add("open_settings", open_settings);
}

}  // namespace zarno::commands
