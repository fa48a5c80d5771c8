#include "util/debug_quote.h"

#include <fmt/format.h>

#include <cstdint>

namespace zarno {
namespace {

// Decodes one well-formed UTF-8 character at s[i]; returns its length or 0 when ill-formed.
size_t decode(std::string_view s, size_t i, uint32_t& cp) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = b(i);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t n;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

// Appends the escaped form of `cp` when it is a control character; false when it is none.
bool append_control_escape(std::string& out, uint32_t cp) {
  switch (cp) {
    case '\t':
      out += "\\t";
      return true;
    case '\r':
      out += "\\r";
      return true;
    case '\n':
      out += "\\n";
      return true;
    case '\0':
      out += "\\0";
      return true;
    default:
      if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
        out += fmt::format("\\u{{{:x}}}", cp);
        return true;
      }
      return false;
  }
}

// `s` with control characters and ill-formed bytes escaped; with `quoted`, also in double quotes
// with quotes and backslashes escaped (and apostrophes with `escape_apostrophe`).
std::string escape(std::string_view s, bool quoted, bool escape_apostrophe) {
  std::string out = quoted ? "\"" : "";
  size_t i = 0;
  while (i < s.size()) {
    uint32_t cp = 0;
    const size_t n = decode(s, i, cp);
    if (n == 0) {
      out += fmt::format("\\x{:02x}", static_cast<uint8_t>(s[i]));
      ++i;
      continue;
    }
    if (quoted && cp == '"') {
      out += "\\\"";
    } else if (quoted && cp == '\\') {
      out += "\\\\";
    } else if (quoted && escape_apostrophe && cp == '\'') {
      out += "\\'";
    } else if (!append_control_escape(out, cp)) {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  if (quoted) out += '"';
  return out;
}

}  // namespace

std::string debug_quote(std::string_view text) { return escape(text, true, false); }

std::string debug_quote_path(const std::filesystem::path& path) {
  return escape(path.native(), true, true);
}

std::string escape_control_characters(std::string_view text) { return escape(text, false, false); }

}  // namespace zarno
