#include "util/console.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "util/debug_quote.h"

namespace zarno::console {
namespace {

std::mutex& console_mutex() {
  static std::mutex m;
  return m;
}

Capture* g_capture = nullptr;

}  // namespace

void write_line(Stream stream, std::string_view line) {
  std::string escaped = escape_control_characters(line);
  std::lock_guard lock(console_mutex());
  if (g_capture != nullptr) {
    g_capture->lines_.push_back(Line{stream, std::move(escaped)});
    return;
  }
  std::FILE* f = stream == Stream::kOut ? stdout : stderr;
  std::fwrite(escaped.data(), 1, escaped.size(), f);
  std::fputc('\n', f);
  std::fflush(f);
}

void out(std::string_view line) { write_line(Stream::kOut, line); }
void err(std::string_view line) { write_line(Stream::kErr, line); }

Capture::Capture() {
  std::lock_guard lock(console_mutex());
  previous_ = g_capture;
  g_capture = this;
}

Capture::~Capture() {
  std::lock_guard lock(console_mutex());
  if (g_capture == this) g_capture = previous_;
}

std::vector<Line> Capture::lines() const {
  std::lock_guard lock(console_mutex());
  return lines_;
}

std::vector<std::string> Capture::out_lines() const {
  std::lock_guard lock(console_mutex());
  std::vector<std::string> result;
  for (const auto& l : lines_)
    if (l.stream == Stream::kOut) result.push_back(l.text);
  return result;
}

std::vector<std::string> Capture::err_lines() const {
  std::lock_guard lock(console_mutex());
  std::vector<std::string> result;
  for (const auto& l : lines_)
    if (l.stream == Stream::kErr) result.push_back(l.text);
  return result;
}

std::string Capture::out_text() const {
  std::string text;
  for (const auto& l : out_lines()) text += l + '\n';
  return text;
}

std::string Capture::err_text() const {
  std::string text;
  for (const auto& l : err_lines()) text += l + '\n';
  return text;
}

void Capture::clear() {
  std::lock_guard lock(console_mutex());
  lines_.clear();
}

}  // namespace zarno::console
