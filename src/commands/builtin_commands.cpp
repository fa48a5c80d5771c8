#include "commands/builtin_commands.h"

namespace zarno::commands {

void register_builtin_commands(CommandRegistry& registry) { register_app_commands(registry); }

}  // namespace zarno::commands
