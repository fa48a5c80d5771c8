#include "commands/dispatcher.h"

#include <fmt/format.h>

#include <exception>
#include <utility>

#include "util/worker_pool.h"

namespace zarno::commands {
namespace {

// Extracts, runs and answers; an exception from the body becomes the call's error text.
void run_command(AppState& state, const CommandSpec& spec, const AnyBody& body,
                 const platform::InvokeRequest& request) {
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

std::function<void()> refusal(const platform::Reply& reply, std::string_view name) {
  return [reply, text = fmt::format("Command {} failed: no thread to run it", name)] {
    reply.reject(text);
  };
}

}  // namespace

Dispatcher::Dispatcher(AppState& state, const CommandRegistry& registry, WorkerPool& pool)
    : state_(state), registry_(registry), pool_(pool), ordered_(pool) {}

bool Dispatcher::invoke_handler(platform::InvokeRequest request) {
  return dispatch_command(std::move(request));
}

bool Dispatcher::dispatch_command(platform::InvokeRequest request) {
  const CommandSpec* spec = find_command(request.command);
  if (spec == nullptr) return false;
  const AnyBody* body = registry_.find(spec->name);
  if (body == nullptr) return false;
  if (spec->mode == RunMode::kSync) {
    run_command(state_, *spec, *body, request);
    return true;
  }
  auto refuse = refusal(request.reply, spec->name);
  auto run = [&state = state_, spec, body, request = std::move(request)] {
    run_command(state, *spec, *body, request);
  };
  if (spec->mode == RunMode::kOrdered) {
    ordered_.post(std::move(run), std::move(refuse));
    return true;
  }
  // Queued behind the ordered calls only to be started: the task itself runs beside them.
  ordered_.post(
      [&pool = pool_, run = std::move(run), refuse]() mutable {
        if (!pool.post(std::move(run))) refuse();
      },
      refuse);
  return true;
}

}  // namespace zarno::commands
