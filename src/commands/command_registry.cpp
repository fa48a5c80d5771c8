#include "commands/command_registry.h"

#include <fmt/format.h>

#include <stdexcept>
#include <utility>

namespace zarno::commands {

Status CommandRegistry::add_any(std::string_view name, AnyBody body) {
  if (find_command(name) == nullptr) return Error{fmt::format("no command named {}", name)};
  const bool empty = std::visit([](const auto& fn) { return !fn; }, body);
  if (empty) return Error{fmt::format("empty body for command {}", name)};
  auto [it, inserted] = bodies_.emplace(std::string(name), std::move(body));
  if (!inserted) return Error{fmt::format("command {} is registered twice", name)};
  return ok_status();
}

Status CommandRegistry::add(std::string_view name, CommandBody body) {
  return add_any(name, std::move(body));
}

Status CommandRegistry::add_json_text(std::string_view name, JsonTextBody body) {
  return add_any(name, std::move(body));
}

void CommandRegistry::must_add(std::string_view name, CommandBody body) {
  auto added = add(name, std::move(body));
  if (!added) throw std::logic_error(added.error());
}

void CommandRegistry::must_add_json_text(std::string_view name, JsonTextBody body) {
  auto added = add_json_text(name, std::move(body));
  if (!added) throw std::logic_error(added.error());
}

const AnyBody* CommandRegistry::find(std::string_view name) const {
  auto it = bodies_.find(name);
  return it == bodies_.end() ? nullptr : &it->second;
}

nlohmann::json json_text_answer(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace zarno::commands
