#include "shell/invoke.h"

#include <fmt/format.h>

namespace zarno::shell {

std::string command_not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

}  // namespace zarno::shell
