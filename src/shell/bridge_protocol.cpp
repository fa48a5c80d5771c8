#include "shell/bridge_protocol.h"

#include <fmt/format.h>

#include <array>

#include "util/bounded_json.h"
#include "util/strict_json.h"

namespace zarno::shell {
namespace {

using nlohmann::json;

std::string js_value(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool valid_id(uint64_t id) { return id != 0 && id <= (uint64_t{1} << 53); }

bool is_escaped_unit(std::string_view text, size_t at, unsigned& unit) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return false;
  unit = 0;
  for (size_t k = at + 2; k < at + 6; ++k) {
    const char c = text[k];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    unit = unit << 4 | digit;
  }
  return true;
}

// The JSON text with each escaped surrogate that is not half of an escaped pair written as
// "\ufffd". The page's JSON.stringify escapes a lone surrogate that way; the JSON reader refuses
// it.
std::string replace_lone_surrogate_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') in_string = !in_string;
    if (!in_string || c != '\\') {
      out += c;
      ++i;
      continue;
    }
    unsigned unit = 0;
    if (!is_escaped_unit(text, i, unit)) {  // another escape: the backslash and what it escapes
      out.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    unsigned low = 0;
    if (unit >= 0xD800 && unit <= 0xDBFF && is_escaped_unit(text, i + 6, low) && low >= 0xDC00 &&
        low <= 0xDFFF) {
      out.append(text.substr(i, 12));
      i += 12;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      out += "\\ufffd";
      i += 6;
    } else {
      out.append(text.substr(i, 6));
      i += 6;
    }
  }
  return out;
}

// For a message the JSON reader refused: when its `id` and `cmd` can still be read (its `args`
// skipped unread), the call is answered with a refusal naming the reader's error.
std::optional<BridgeCall> refused_call(std::string_view text, const std::string& error) {
  using strict_json::field;
  BridgeCall call;
  const std::array fields{
      field("id", call.id), field("cmd", call.cmd),
      strict_json::Field{"args", [](strict_json::Reader& r) { return r.skip_value(); }, [] {}}};
  const auto failure =
      strict_json::read_document(text, [&](strict_json::Reader& reader) -> strict_json::Outcome {
        if (reader.peek_value() != '{') return strict_json::ReadError{"not an object"};
        return reader.read_record("struct BridgeCall", "struct BridgeCall with 3 elements", fields);
      });
  if (failure || !valid_id(call.id)) return std::nullopt;
  call.refusal = fmt::format("invalid args for command `{}`: {}", call.cmd, error);
  return call;
}

}  // namespace

std::optional<BridgeCall> parse_bridge_message(std::string_view message) {
  const std::string text = replace_lone_surrogate_escapes(message);
  auto parsed = parse_bounded_json(text);
  if (!parsed.ok()) return refused_call(text, parsed.error());
  if (!parsed->is_object()) return std::nullopt;
  auto id = parsed->find("id");
  auto cmd = parsed->find("cmd");
  if (id == parsed->end() || !id->is_number_unsigned() || cmd == parsed->end() || !cmd->is_string())
    return std::nullopt;
  uint64_t id_value = id->get<uint64_t>();
  if (!valid_id(id_value)) return std::nullopt;
  BridgeCall call{id_value, cmd->get<std::string>(), json::object(), std::nullopt};
  auto args = parsed->find("args");
  if (args != parsed->end() && !args->is_null()) call.args = std::move(*args);
  return call;
}

PageCall settle_call(uint64_t id, bool ok, const json& value) {
  PageCall call = settle_call_json_text(id, js_value(value));
  call.args[1].second = ok ? 1.0 : 0.0;
  return call;
}

PageCall settle_call_json_text(uint64_t id, std::string value_text) {
  return {"window.__zarnoBridge&&window.__zarnoBridge.settle(id,ok===1,JSON.parse(value));",
          {{"id", static_cast<double>(id)}, {"ok", 1.0}, {"value", std::move(value_text)}}};
}

PageCall fetch_answer_call(uint64_t id, std::string_view url) {
  return {"window.__zarnoBridge&&window.__zarnoBridge.fetch(id,url);",
          {{"id", static_cast<double>(id)}, {"url", std::string(url)}}};
}

PageCall emit_call(std::string_view event, const json& payload) {
  return {"window.__zarnoBridge&&window.__zarnoBridge.emit(name,JSON.parse(payload));",
          {{"name", std::string(event)}, {"payload", js_value(payload)}}};
}

}  // namespace zarno::shell
