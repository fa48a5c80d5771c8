// Standard Base64 (RFC 4648 alphabet with "+" and "/", padded with "=", no line breaks).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zarno {

std::string base64_encode(std::string_view bytes);

// Decodes canonical padded text only: a length that is a multiple of 4, "=" only as the final
// one or two characters, and zero bits in the unused low bits of the last character. Anything
// else (unpadded, whitespace, other alphabets) gives nothing.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace zarno
