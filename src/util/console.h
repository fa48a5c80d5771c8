// Whole-line console output. Every line is written with its line break under one process-wide
// lock and flushed at once, so lines of different threads never interleave. Control characters
// and ill-formed bytes in a line are written escaped (escape_control_characters), so the outside
// texts that lines carry (window titles, server replies, the page's messages) can neither split a
// line nor send escape sequences to a terminal. Tests install a ConsoleCapture to receive the
// lines (escaped) instead of the real streams.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zarno::console {

// Writes `line` and a line feed to standard output (progress lines).
void out(std::string_view line);
// Writes `line` and a line feed to standard error (failure lines).
void err(std::string_view line);

enum class Stream { kOut, kErr };

struct Line {
  Stream stream;
  std::string text;
};

// While one exists, lines go to it instead of the process streams (thread-safe). Captures nest:
// the newest receives the lines; destroying it restores the previous one.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<Line> lines() const;
  std::vector<std::string> out_lines() const;
  std::vector<std::string> err_lines() const;
  // Everything written to one stream, each line followed by '\n'.
  std::string out_text() const;
  std::string err_text() const;
  void clear();

 private:
  friend void write_line(Stream stream, std::string_view line);
  Capture* previous_;
  std::vector<Line> lines_;
};

}  // namespace zarno::console
