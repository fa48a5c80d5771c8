// The page bridge's wire format. The page posts {"id", "cmd", "args"} as JSON text to the
// "zarno" script message handler; the program answers by running
// window.__zarnoBridge.settle(id, ok, value) and sends events with
// window.__zarnoBridge.emit(name, payload), both in the page's main frame. A large result is not
// put in a script: window.__zarnoBridge.fetch(id, url) has the page fetch its JSON text from the
// asset scheme (answer_url) and settle the call with it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zarno::shell {

inline constexpr const char* kBridgeHandlerName = "zarno";

struct BridgeCall {
  uint64_t id = 0;  // positive, unique per page load
  std::string cmd;
  nlohmann::json args;  // the page's argument value; an empty object when it sent none or null
  // Set when the call can only be rejected, with this text: its arguments could not be read.
  std::optional<std::string> refusal;
};

// The call in `message`, or nothing when it is not a JSON object with a positive integer `id`
// (at most 2^53, the page's safe integers) and a string `cmd`. A lone surrogate escaped in a
// string ("\ud800", as the page writes half of a pair) reads as U+FFFD. A message whose `id` and
// `cmd` read but whose `args` do not (nested too deep, not UTF-8) gives a call with a refusal,
// so that the page's promise still settles.
std::optional<BridgeCall> parse_bridge_message(std::string_view message);

// The script that settles call `id`: with the result (`ok`) or the rejection value.
std::string settle_script(uint64_t id, bool ok, const nlohmann::json& value);
// The same for a result given as JSON text (well-formed), placed into the script unchanged.
std::string settle_script_json_text(uint64_t id, std::string_view value_text);

// The script that settles call `id` with the JSON document served at `url`.
std::string fetch_answer_script(uint64_t id, std::string_view url);

// The script that delivers `event` with `payload` to the page's listeners.
std::string emit_script(std::string_view event, const nlohmann::json& payload);

}  // namespace zarno::shell
