// Hand-written compact JSON output for records whose declared field order is the wire order and
// that are written in bulk (activity lists of ten thousand rows). For well-formed UTF-8 the output
// is byte-identical to nlohmann::json's compact dump() with ensure_ascii off.
#pragma once

#include <string>
#include <string_view>

namespace zarno {

// Appends `text` as a JSON string: quotation mark, backslash, \b \f \n \r \t escaped by name,
// other control characters as \u00xx, every other character as UTF-8. Ill-formed UTF-8 becomes
// U+FFFD (one per maximal ill-formed subpart, as utf8_lossy); never throws.
void append_json_string(std::string& out, std::string_view text);

}  // namespace zarno
