// Decimal number texts as stored in settings rows.
#pragma once

#include <cstdint>
#include <string_view>

#include "util/result.h"

namespace zarno {

// An unsigned 64-bit decimal: an optional leading "+", then one or more ASCII digits, nothing
// else. Errors: "cannot parse integer from empty string", "invalid digit found in string",
// "number too large to fit in target type".
Result<uint64_t> parse_u64_decimal(std::string_view text);

// A signed 32-bit decimal: an optional leading "+" or "-", then one or more ASCII digits,
// nothing else. Errors as above, and "number too small to fit in target type".
Result<int32_t> parse_i32_decimal(std::string_view text);

}  // namespace zarno
