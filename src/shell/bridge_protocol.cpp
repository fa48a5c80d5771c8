#include "shell/bridge_protocol.h"

#include <fmt/format.h>

namespace zarno::shell {
namespace {

using nlohmann::json;

std::string js_value(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::optional<BridgeCall> parse_bridge_message(std::string_view message) {
  json parsed = json::parse(message, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  auto id = parsed.find("id");
  auto cmd = parsed.find("cmd");
  if (id == parsed.end() || !id->is_number_unsigned() || cmd == parsed.end() || !cmd->is_string())
    return std::nullopt;
  uint64_t id_value = id->get<uint64_t>();
  if (id_value == 0 || id_value > (uint64_t{1} << 53)) return std::nullopt;
  BridgeCall call{id_value, cmd->get<std::string>(), json::object()};
  auto args = parsed.find("args");
  if (args != parsed.end() && !args->is_null()) call.args = std::move(*args);
  return call;
}

std::string settle_script(uint64_t id, bool ok, const json& value) {
  return fmt::format("window.__zarnoBridge&&window.__zarnoBridge.settle({},{},{});", id,
                     ok ? "true" : "false", js_value(value));
}

std::string settle_script_json_text(uint64_t id, std::string_view value_text) {
  return fmt::format("window.__zarnoBridge&&window.__zarnoBridge.settle({},true,{});", id,
                     value_text);
}

std::string emit_script(std::string_view event, const json& payload) {
  return fmt::format("window.__zarnoBridge&&window.__zarnoBridge.emit({},{});",
                     js_value(json(std::string(event))), js_value(payload));
}

}  // namespace zarno::shell
