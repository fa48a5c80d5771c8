// The dispatcher: routes each call of the page's command bridge to its command by exact name,
// extracts the arguments, runs the body on the thread its table row names and answers the call.
//
// Order: kOrdered commands run one after another in arrival order, and a kAsync command starts
// only once every kOrdered command that arrived before it has ended. So each call sees the effect
// of every earlier call that answers in order (a setting written, then read; screenshots
// disabled, then enabled), as if those ran on the caller's thread, while the caller (the main
// thread) never waits for the database, the network or a capture.
#pragma once

#include "commands/command_registry.h"
#include "platform/page_call.h"
#include "util/serial_queue.h"

namespace zarno {
class WorkerPool;
}

namespace zarno::commands {

class Dispatcher {
 public:
  // `state`, `registry` and `pool` outlive the dispatcher and every task it starts.
  Dispatcher(AppState& state, const CommandRegistry& registry, WorkerPool& pool);

  // The handler the shell calls on the main thread for each call: the answer of dispatch_command.
  bool invoke_handler(platform::InvokeRequest request);

  // For a command with a registered body: runs it as its table row says (kSync within this
  // call, the others on the pool), answers the call exactly once and returns true, also when
  // extraction or the body fails. For any other name: returns false without
  // answering; the shell then rejects the call with "Command {} not found".
  bool dispatch_command(platform::InvokeRequest request);

 private:
  AppState& state_;
  const CommandRegistry& registry_;
  WorkerPool& pool_;
  SerialQueue ordered_;
};

}  // namespace zarno::commands
