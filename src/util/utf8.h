// UTF-8 checks and repairs for text that comes from outside (window titles, files, servers).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zarno {

// True when `s` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view s);

// `s` with every ill-formed sequence replaced by U+FFFD, one per maximal ill-formed subpart
// (the W3C/Unicode "substitution of maximal subparts" practice).
std::string utf8_lossy(std::string_view s);

// Number of UTF-16 code units of valid UTF-8 text `s`.
size_t utf16_length(std::string_view s);

// The longest prefix of valid UTF-8 text `s` that fits in `max_units` UTF-16 code units, never
// splitting a character.
std::string_view truncate_utf16(std::string_view s, size_t max_units);

// The first `max_bytes` bytes of `s`, cut back to the start of a UTF-8 character when byte
// `max_bytes` falls inside one; the whole of `s` when it fits.
std::string_view utf8_prefix(std::string_view s, size_t max_bytes);

// What a console line or an answer shows of a text from outside (a reply body, a reader's error
// that quotes it): at most 1 KB, a longer text cut at a character boundary and marked
// "… [cut: {n} bytes in all]".
inline constexpr size_t kShownPeerTextBytes = 1024;
std::string cut_peer_text(std::string_view s, size_t max_bytes = kShownPeerTextBytes);

// `s` without the characters of the Unicode White_Space property at both ends (U+0009..U+000D,
// U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view trim_unicode_whitespace(std::string_view s);

}  // namespace zarno
