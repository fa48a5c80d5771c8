#include "app/dotenv.h"

#include <system_error>

#include "util/console.h"
#include "util/debug_quote.h"
#include "util/env.h"
#include "util/file_access.h"
#include "util/utf8.h"

namespace zarno {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool is_key_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_key_char(char c) { return is_key_start(c) || (c >= '0' && c <= '9') || c == '.'; }

// Reads the text one logical line (an assignment or a skipped line) at a time.
class LineParser {
 public:
  explicit LineParser(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ >= text_.size(); }
  std::size_t line() const { return line_; }

  // False for a bad line. Otherwise `entry` holds an assignment, or stays empty for a skipped line.
  bool next(std::optional<DotenvEntry>& entry) {
    entry.reset();
    const std::size_t start = pos_;
    skip_blanks();
    if (at_end()) return true;
    if (peek() == '\n' || peek() == '#') return skip_rest_of_line(start);
    if (text_.substr(pos_).starts_with("export") && pos_ + 6 < text_.size() &&
        (text_[pos_ + 6] == ' ' || text_[pos_ + 6] == '\t')) {
      pos_ += 6;
      skip_blanks();
    }
    DotenvEntry e;
    if (at_end() || !is_key_start(peek())) return false;
    while (!at_end() && is_key_char(peek())) e.key += text_[pos_++];
    skip_blanks();
    if (at_end() || peek() != '=') return false;
    ++pos_;
    const std::size_t before_blanks = pos_;
    skip_blanks();
    const bool comment_only = pos_ > before_blanks && !at_end() && peek() == '#';
    if (!comment_only && !read_value(e.value)) return false;
    if (!skip_rest_of_line(start)) return false;
    if (e.value.find('\0') != std::string::npos) return false;
    entry = std::move(e);
    return true;
  }

 private:
  char peek() const { return text_[pos_]; }
  void skip_blanks() {
    while (!at_end() && is_blank(peek())) ++pos_;
  }

  // After the value: blanks, then an optional comment, then the line break or the end.
  bool skip_rest_of_line(std::size_t start) {
    skip_blanks();
    if (!at_end() && peek() == '#') {
      while (!at_end() && peek() != '\n') ++pos_;
    }
    if (!at_end() && peek() != '\n') return false;
    const std::string_view whole = text_.substr(start, pos_ - start);
    for (char c : whole) line_ += c == '\n';
    if (!at_end()) {
      ++pos_;
      ++line_;
    }
    return is_valid_utf8(whole) && whole.find('\0') == std::string_view::npos;
  }

  bool read_escape(std::string& out) {
    if (at_end()) return false;
    switch (const char c = text_[pos_++]) {
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case '\\':
      case '"':
      case '\'':
      case '$':
      case ' ':
        out += c;
        return true;
      default:
        return false;
    }
  }

  bool read_value(std::string& out) {
    while (!at_end()) {
      const char c = peek();
      if (c == '\n') return true;
      if (is_blank(c)) {
        // Blanks inside a value are kept; before a comment or the line's end they are not.
        std::size_t after = pos_;
        while (after < text_.size() && is_blank(text_[after])) ++after;
        if (after == text_.size() || text_[after] == '\n' || text_[after] == '#') return true;
        out.append(text_.substr(pos_, after - pos_));
        pos_ = after;
        continue;
      }
      ++pos_;
      if (c == '\'') {
        const std::size_t close = text_.find('\'', pos_);
        if (close == std::string_view::npos) return false;
        out.append(text_.substr(pos_, close - pos_));
        pos_ = close + 1;
      } else if (c == '"') {
        for (;;) {
          if (at_end()) return false;
          const char q = text_[pos_++];
          if (q == '"') break;
          if (q == '\\') {
            if (!read_escape(out)) return false;
          } else {
            out += q;
          }
        }
      } else if (c == '\\') {
        if (!read_escape(out)) return false;
      } else {
        out += c;
      }
    }
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
};

// The first .env from `dir` upward that is not a folder; a lookup error other than absence
// stops the search.
std::optional<std::filesystem::path> find_dotenv(std::filesystem::path dir) {
  for (;;) {
    const auto candidate = dir / ".env";
    std::error_code ec;
    const auto status = std::filesystem::status(candidate, ec);
    if (!ec) {
      if (std::filesystem::is_regular_file(status)) return candidate;
    } else if (ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
      return std::nullopt;
    }
    if (!dir.has_relative_path()) return std::nullopt;
    dir = dir.parent_path();
  }
}

}  // namespace

DotenvParse parse_dotenv(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  DotenvParse result;
  LineParser parser(text);
  while (!parser.at_end()) {
    const std::size_t line = parser.line();
    std::optional<DotenvEntry> entry;
    if (!parser.next(entry)) {
      result.bad_line = line;
      break;
    }
    if (entry) result.entries.push_back(std::move(*entry));
  }
  return result;
}

DotenvLoad load_dotenv(const platform::Files& files) {
  DotenvLoad load;
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  if (ec) return load;
  load.file = find_dotenv(cwd);
  if (!load.file) return load;

  const auto file = files.open_for_reading(*load.file);
  if (!file) return load;
  const std::optional<FileFacts> facts = file->facts();
  std::string text;
  bool readable = facts && facts->regular;
  if (readable && facts->foreign_owner) {
    console::err("⚠️  Not loading " + debug_quote_path(*load.file) +
                 ": it is owned by another user");
    load.refused = true;
  } else if (readable && (facts->mode & 0022) != 0) {  // group or others may write
    console::err("⚠️  Not loading " + debug_quote_path(*load.file) +
                 ": it is writable by group or others");
    load.refused = true;
  }
  if (readable && !load.refused) readable = file->read_rest(text) == 0;
  if (!readable || load.refused) return load;

  for (const auto& entry : parse_dotenv(text).entries) {
    if (env_is_set(entry.key.c_str())) continue;
    env_set(entry.key.c_str(), entry.value);
    ++load.applied;
  }
  return load;
}

}  // namespace zarno
