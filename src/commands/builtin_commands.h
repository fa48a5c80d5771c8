// Registration of every command body that is built. Each command group has its own file under
// src/commands/ with a register_*_commands function; register_builtin_commands calls them all.
#pragma once

#include "commands/command_registry.h"
#include "commands/command_services.h"

namespace zarno::commands {

// Application and platform commands (app_commands.cpp); the time zone is the services' system's.
void register_app_commands(CommandRegistry& registry, const CommandServices& services);
// Tracking commands (tracking_commands.cpp); start_tracking starts its tasks with `services`,
// and the health answer reads the time from its clock.
void register_tracking_commands(CommandRegistry& registry, const CommandServices& services);
// Activity data commands (activity_commands.cpp); the deletes of cloud copies name this device by
// the services' host name.
void register_activity_commands(CommandRegistry& registry, const CommandServices& services);
// Screenshot control commands (screenshot_control_commands.cpp); enable_screenshots starts its
// tasks with `services`.
void register_screenshot_control_commands(CommandRegistry& registry,
                                          const CommandServices& services);
// Screenshot data commands (screenshot_data_commands.cpp).
void register_screenshot_data_commands(CommandRegistry& registry);
// Start-at-login commands (autostart_commands.cpp).
void register_autostart_commands(CommandRegistry& registry);
// AI processing commands (ai_commands.cpp); enable_ai_processing starts its task with `services`
// and test_ai_analysis times the analysis on its clock.
void register_ai_commands(CommandRegistry& registry, const CommandServices& services);
// AI context queries (ai_context_commands.cpp).
void register_ai_context_commands(CommandRegistry& registry);
// Login and account commands (account_commands.cpp); a login's sync task runs on the services'
// clock.
void register_account_commands(CommandRegistry& registry, const CommandServices& services);
// Session restore and refresh (session_commands.cpp); a restore's sync task runs on the
// services' clock.
void register_session_commands(CommandRegistry& registry, const CommandServices& services);
// The answer of a session road (session_commands.cpp): its text as a JSON string, or its error.
Result<nlohmann::json> text_answer(Result<std::string> text);
// Cloud settings commands (cloud_settings_commands.cpp); fetch_cloud_settings may start the
// screenshot task with `services`.
void register_cloud_settings_commands(CommandRegistry& registry, const CommandServices& services);
// The desktop extension's status and install (desktop_extension_commands.cpp), through the
// services' desktop sources.
void register_desktop_extension_commands(CommandRegistry& registry,
                                         const CommandServices& services);
// The manual sync command (sync_commands.cpp).
void register_sync_commands(CommandRegistry& registry);

// Registers every built body, the tasks they start using `services`. Start-up calls it once.
void register_builtin_commands(CommandRegistry& registry, const CommandServices& services);

}  // namespace zarno::commands
