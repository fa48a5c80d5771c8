// The quoted "debug" form of a text used in console lines that show paths and values:
// enclosed in double quotes, with backslash, double quote and control characters escaped.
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

}  // namespace zarno
