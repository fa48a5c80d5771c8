// The quoted "debug" form of a text used in console lines that show paths and values:
// enclosed in double quotes, with backslash, double quote and control characters escaped; and the
// unquoted escape of control characters that every console line gets.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zarno {

// Text form: \" \\ \t \r \n \0 and \u{..} for other control characters; apostrophes stay.
// Bytes that are not valid UTF-8 are written as \xNN.
std::string debug_quote(std::string_view text);

// Path form: as debug_quote, and apostrophes are escaped too (\').
std::string debug_quote_path(const std::filesystem::path& path);

// `text` with only its control characters (C0, DEL, C1) escaped as debug_quote escapes them and
// ill-formed bytes as \xNN; no quotes added. Lets outside text into a console line without
// terminal escape sequences or line breaks of its own.
std::string escape_control_characters(std::string_view text);

}  // namespace zarno
