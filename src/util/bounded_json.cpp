#include "util/bounded_json.h"

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace zarno {
namespace {

constexpr std::string_view kOutOfRangePrefix = "JSON number out of range: ";

// nlohmann's text without its "[json.exception.parse_error.N] " tag.
std::string reader_message(const nlohmann::json::exception& e) {
  std::string message = e.what();
  if (const auto end = message.find("] "); message.starts_with("[json.") && end != std::string::npos)
    message.erase(0, end + 2);
  return message;
}

}  // namespace

std::string too_deep_json_error(std::size_t max_depth) {
  return fmt::format("JSON nested deeper than {} levels", max_depth);
}

Result<nlohmann::json> parse_bounded_json(std::string_view text, std::size_t max_depth) {
  using nlohmann::json;
  bool too_deep = false;
  // `depth` counts the containers already open around the one that starts. A container past
  // the bound is dropped unbuilt: the parser reads on through it iteratively, without a tree.
  const json::parser_callback_t bound = [&](int depth, json::parse_event_t event, json&) {
    if (event != json::parse_event_t::object_start && event != json::parse_event_t::array_start)
      return true;
    if (static_cast<std::size_t>(depth) < max_depth) return true;
    too_deep = true;
    return false;
  };
  try {
    json value = json::parse(text, bound);
    if (too_deep) return Error{too_deep_json_error(max_depth)};
    return value;
  } catch (const json::out_of_range& e) {
    // Well-formed text with a number no double holds ("1e400").
    return Error{std::string(kOutOfRangePrefix) + reader_message(e)};
  } catch (const json::exception& e) {
    return Error{reader_message(e)};
  }
}

bool is_unbuilt_json_error(std::string_view error) {
  return error == too_deep_json_error() || error.starts_with(kOutOfRangePrefix);
}

}  // namespace zarno
