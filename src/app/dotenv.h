// The .env file: KEY=value lines that fill environment variables not already set.
//
// Grammar, line by line (a UTF-8 byte-order mark at the start is skipped):
//   - blank lines and lines whose first non-blank character is '#' are skipped;
//   - an assignment is an optional "export " prefix, a key ([A-Za-z_][A-Za-z0-9_.]*), optional
//     blanks, '=', optional blanks and a value;
//   - a value is made of plain characters, '...' (taken literally) and "..." parts, written next
//     to each other; quoted parts may span lines. In "..." and in plain parts a backslash escapes
//     one of \ " ' $ and blank, or writes \n, \r or \t. No variable is substituted.
//   - blanks inside a value are kept; blanks at its end are dropped, and blanks followed by '#'
//     start a comment that runs to the line's end. A '#' right after a plain character is part
//     of the value.
// A line that breaks these rules, holds a NUL byte or is not UTF-8 ends the file there.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace zarno {

struct DotenvEntry {
  std::string key;
  std::string value;
  bool operator==(const DotenvEntry&) const = default;
};

struct DotenvParse {
  // The assignments before the first bad line, in file order (a key may repeat).
  std::vector<DotenvEntry> entries;
  // 1-based line where parsing stopped; 0 when the whole text was read.
  std::size_t bad_line = 0;
};

DotenvParse parse_dotenv(std::string_view text);

struct DotenvLoad {
  std::optional<std::filesystem::path> file;  // the .env found, if any
  bool refused = false;                       // found but not loaded (owner or permissions)
  std::size_t applied = 0;                    // variables set from it
};

// Finds the first .env in the working directory or its nearest ancestor and sets each of its
// variables that is not already set (any value, even empty or not UTF-8, counts as set). A file
// owned by someone other than the current user or root, or writable by group or others, is not
// loaded: one line on stderr says so. Everything else that fails (no file, unreadable, a bad
// line) is silent; the lines before a bad line stay applied. Values are never printed.
// The file is opened through `files`. Changes the environment: call during start-up before other
// threads exist.
DotenvLoad load_dotenv(const platform::Files& files);

}  // namespace zarno
