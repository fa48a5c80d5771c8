#include "commands/dispatcher.h"

#include <fmt/format.h>

#include <exception>
#include <utility>

#include "util/worker_pool.h"

namespace zarno::commands {
namespace {

// Extracts, runs and answers; an exception from the body becomes the call's error text.
void run_command(AppState& state, const CommandSpec& spec, const AnyBody& body,
                 const shell::InvokeRequest& request) {
  try {
    auto args = extract_args(spec, request);
    if (!args) {
      request.reply.reject(args.error());
      return;
    }
    if (const auto* text_body = std::get_if<JsonTextBody>(&body)) {
      auto answer = (*text_body)(state, *args);
      if (answer) {
        request.reply.resolve_json_text(std::move(answer).value());
      } else {
        request.reply.reject(answer.error());
      }
      return;
    }
    auto answer = std::get<CommandBody>(body)(state, *args);
    if (answer) {
      request.reply.resolve(std::move(answer).value());
    } else {
      request.reply.reject(answer.error());
    }
  } catch (const std::exception& e) {
    request.reply.reject(fmt::format("Command {} failed: {}", spec.name, e.what()));
  } catch (...) {
    request.reply.reject(fmt::format("Command {} failed", spec.name));
  }
}

}  // namespace

Dispatcher::Dispatcher(AppState& state, const CommandRegistry& registry, WorkerPool& pool)
    : state_(state), registry_(registry), pool_(pool) {}

bool Dispatcher::invoke_handler(shell::InvokeRequest request) {
  return dispatch_command(std::move(request));
}

bool Dispatcher::dispatch_command(shell::InvokeRequest request) {
  const CommandSpec* spec = find_command(request.command);
  if (spec == nullptr) return false;
  const AnyBody* body = registry_.find(spec->name);
  if (body == nullptr) return false;
  if (spec->mode == RunMode::kSync) {
    run_command(state_, *spec, *body, request);
    return true;
  }
  shell::Reply reply = request.reply;
  bool started = pool_.post([&state = state_, spec, body, request = std::move(request)] {
    run_command(state, *spec, *body, request);
  });
  if (!started) reply.reject(fmt::format("Command {} failed: no thread to run it", spec->name));
  return true;
}

}  // namespace zarno::commands
