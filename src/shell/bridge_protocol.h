// The page bridge's wire format. The page posts {"id", "cmd", "args"} as JSON text to the
// "zarno" script message handler; the program answers by calling
// window.__zarnoBridge.settle(id, ok, value) and sends events with
// window.__zarnoBridge.emit(name, payload), both in the page's main frame. A large result is not
// handed over this way: window.__zarnoBridge.fetch(id, url) has the page fetch its JSON text from
// the asset scheme (answer_url) and settle the call with it.
//
// Each of these is a PageCall: a function body that never changes and the values it is called
// with, passed as arguments (JSON text where a value is a document), never written into the
// script's text. The web process keeps the code of every distinct script it has run, so scripts
// with the values inside them would grow its memory with every answer; one body per kind is
// compiled once.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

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

// A function run in the page: `body` with the named `args` as its parameters (a number or a
// string each: WebKit passes no other kinds).
struct PageCall {
  using Value = std::variant<double, std::string>;
  std::string_view body;
  std::vector<std::pair<std::string_view, Value>> args;
};

// The call that settles call `id`: with the result (`ok`) or the rejection value.
PageCall settle_call(uint64_t id, bool ok, const nlohmann::json& value);
// The same for a result given as JSON text (well-formed), handed over unchanged.
PageCall settle_call_json_text(uint64_t id, std::string value_text);

// The call that settles call `id` with the JSON document served at `url`.
PageCall fetch_answer_call(uint64_t id, std::string_view url);

// The call that delivers `event` with `payload` to the page's listeners.
PageCall emit_call(std::string_view event, const nlohmann::json& payload);

}  // namespace zarno::shell
