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
  kBool,   // true or false
  kState,  // the managed AppState, supplied by the shell
  kApp,    // the application handle, supplied by the shell
};

// How a command runs. The page awaits a promise for every command; what differs is the thread
// and the order:
//   kSync: within the dispatcher's call on the main thread. Only for bodies that touch neither
//     the database nor the network nor the capture state, so they never hold the window up.
//   kOrdered: on a worker, one at a time, in the order the calls arrived (the commands that
//     answer as if they ran within the call: local data and settings).
//   kAsync: as a detached task on a worker, started once every kOrdered call that arrived before
//     it has ended; any number run at once.
enum class RunMode { kSync, kOrdered, kAsync };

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
