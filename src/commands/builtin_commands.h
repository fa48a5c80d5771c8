// Registration of every command body that is built. Each command group has its own file under
// src/commands/ with a register_*_commands function; register_builtin_commands calls them all.
#pragma once

#include "commands/command_registry.h"

namespace zarno::commands {

// Application and platform commands (app_commands.cpp).
void register_app_commands(CommandRegistry& registry);

// Registers every built body. Start-up calls it once.
void register_builtin_commands(CommandRegistry& registry);

}  // namespace zarno::commands
