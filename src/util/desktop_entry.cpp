#include "util/desktop_entry.h"

#include "util/debug_quote.h"
#include "util/utf8.h"

namespace zarno {

Result<std::string> exec_argument(std::string_view arg) {
  if (!is_valid_utf8(arg)) return Error{"a launch argument that is not valid UTF-8"};
  std::string quoted = "\"";
  for (char c : arg) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      return Error{"a control character in the launch argument " + debug_quote(arg)};
    }
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string render_desktop_entry(const DesktopEntryKeys& keys) {
  std::string text = "[Desktop Entry]\n";
  for (const auto& [key, value] : keys) {
    text.append(key);
    text += '=';
    for (char c : value) {
      switch (c) {
        case '\\':
          text += "\\\\";
          break;
        case '\n':
          text += "\\n";
          break;
        case '\t':
          text += "\\t";
          break;
        case '\r':
          text += "\\r";
          break;
        default:
          text += c;
      }
    }
    text += '\n';
  }
  return text;
}

}  // namespace zarno
