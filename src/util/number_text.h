// Reading numbers stored as text (settings values, command arguments).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zarno {

// An unsigned 64-bit decimal: ASCII digits with an optional leading "+" and nothing else (no
// blanks, no sign alone, no overflow). Nothing for any other text.
std::optional<uint64_t> parse_u64_decimal(std::string_view text);

}  // namespace zarno
