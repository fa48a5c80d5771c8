// The one writer of desktop entries (the start-at-login entry, the entry that names the program to
// KWin): the "Desktop Entry" group, key by key, with values escaped by the desktop-entry rules.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace zarno {

// One argument of an Exec value: in double quotes, with '"', '`', '$' and '\' escaped inside them
// and '%' doubled (a field code otherwise). An argument with a control character or that is not
// UTF-8 cannot be written.
Result<std::string> exec_argument(std::string_view arg);

using DesktopEntryKeys = std::vector<std::pair<std::string_view, std::string>>;

// "[Desktop Entry]" then one "Key=value" line for each key, in order. In values '\', a newline, a
// tab and a carriage return are written as "\\", "\n", "\t" and "\r".
std::string render_desktop_entry(const DesktopEntryKeys& keys);

}  // namespace zarno
