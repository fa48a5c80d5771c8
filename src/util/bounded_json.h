// Outside JSON read into an nlohmann tree, with a bound on its nesting. The tree's copies,
// comparisons and dumps recurse once per level, so a reply nested a hundred thousand levels deep
// would run the stack out; a tree is built only for text within the bound. Readers that need a
// few members of a reply use the strict reader (util/strict_json.h) instead, which builds no tree.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "util/result.h"

namespace zarno {

// Arrays and objects inside one another, the outermost counted as the first level.
inline constexpr std::size_t kMaxJsonDepth = 256;

// `text` as one JSON value. Errors: the JSON reader's description of malformed text ("syntax
// error while parsing value - invalid literal; last read: 'x'"), or "JSON nested deeper than
// {max_depth} levels", or "JSON number out of range: ..." for a number past a double's range.
// Never throws but for a lack of memory.
Result<nlohmann::json> parse_bounded_json(std::string_view text,
                                          std::size_t max_depth = kMaxJsonDepth);

// Whether an error of parse_bounded_json is about well-formed JSON that was not built (nested
// past the default bound, or a number no double holds: "JSON number out of range: {reader's
// text}") rather than text that is not JSON.
bool is_unbuilt_json_error(std::string_view error);

// The error of parse_bounded_json for text nested deeper than `max_depth`.
std::string too_deep_json_error(std::size_t max_depth = kMaxJsonDepth);

}  // namespace zarno
