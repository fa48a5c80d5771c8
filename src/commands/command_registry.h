// CommandRegistry: the bodies of the commands that are built, by name. Each command group
// registers its bodies from its own file (see builtin_commands.h); a name of the command table
// without a registered body is answered as not found.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "commands/command_args.h"
#include "util/result.h"

namespace zarno {
struct AppState;
}

namespace zarno::commands {

// A command's body: the answer as the page receives it (a JSON string for text and for JSON text,
// a boolean, a number, null or an array), or the error text that rejects the call. It runs on the
// thread its table row says: the main thread for kSync commands, a worker for the others.
using CommandBody = std::function<Result<nlohmann::json>(AppState&, const CommandArgs&)>;
// A body whose success answer is a JSON document given as its compact text, which reaches the
// page byte for byte: for records whose declared key order is the wire order (Activity lists).
using JsonTextBody = std::function<Result<std::string>(AppState&, const CommandArgs&)>;
using AnyBody = std::variant<CommandBody, JsonTextBody>;

class CommandRegistry {
 public:
  // Registers the body of the table's command `name`. Fails for a name outside the table and for
  // a name that already has a body.
  Status add(std::string_view name, CommandBody body);
  Status add_json_text(std::string_view name, JsonTextBody body);
  // As add; a failure (a programming fault) throws std::logic_error.
  void must_add(std::string_view name, CommandBody body);
  void must_add_json_text(std::string_view name, JsonTextBody body);
  // The body of `name`, or null when none is registered.
  const AnyBody* find(std::string_view name) const;

 private:
  Status add_any(std::string_view name, AnyBody body);
  std::map<std::string, AnyBody, std::less<>> bodies_;
};

// The compact JSON text of `value` (bad UTF-8 replaced), as a JSON string: the "JSON text" answer.
nlohmann::json json_text_answer(const nlohmann::json& value);

}  // namespace zarno::commands
