#include "commands/builtin_commands.h"

namespace zarno::commands {

void register_builtin_commands(CommandRegistry& registry, const CommandServices& services) {
  register_app_commands(registry, services);
  register_tracking_commands(registry, services);
  register_activity_commands(registry, services);
  register_screenshot_control_commands(registry, services);
  register_screenshot_data_commands(registry);
  register_autostart_commands(registry);
  register_ai_commands(registry, services);
  register_ai_context_commands(registry);
  register_account_commands(registry, services);
  register_session_commands(registry, services);
  register_cloud_settings_commands(registry, services);
  register_sync_commands(registry);
  register_desktop_extension_commands(registry, services);
}

}  // namespace zarno::commands
