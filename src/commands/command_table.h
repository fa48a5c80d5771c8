// The names of the command interface, with each command's arguments in extraction order and the
// way it runs. A name outside this table is not a command; a name in it runs only once its body
// has been registered (CommandRegistry).
#pragma once

#include <span>
#include <string_view>

namespace zarno::commands {

enum class ArgType {
  kText,   // a JSON string
  kU64,    // a JSON integer from 0 to 2^64 - 1
  kI32,    // a JSON integer from -2^31 to 2^31 - 1
  kI64,    // a JSON integer from -2^63 to 2^63 - 1
  kState,  // the managed AppState, supplied by the shell
  kApp,    // the application handle, supplied by the shell
};

// Synchronous commands run inside the dispatcher on the main thread; asynchronous ones run as
// detached tasks on the async runtime.
enum class RunMode { kSync, kAsync };

struct ArgSpec {
  std::string_view key;
  ArgType type;
  // An optional key may be left out of the call (or be null); the command then runs as without it.
  bool optional = false;
};

struct CommandSpec {
  std::string_view name;
  RunMode mode;
  std::span<const ArgSpec> args;
};

// All 56 commands.
std::span<const CommandSpec> command_table();

// The command whose name equals `name` byte for byte, or null. Allocates nothing.
const CommandSpec* find_command(std::string_view name);

}  // namespace zarno::commands
