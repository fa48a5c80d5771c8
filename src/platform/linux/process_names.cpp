#include "platform/linux/process_names.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>

#include "util/utf8.h"

namespace zarno {
namespace {

constexpr size_t kTitleUnits = 511;
constexpr const char* kReplacement = "\xEF\xBF\xBD";

bool path_exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::string cut_window_title(std::string_view utf8) {
  const std::string valid = utf8_lossy(utf8);
  const std::string_view kept = truncate_utf16(valid, kTitleUnits);
  std::string out(kept);
  // The next character needs two units and only one is left: a lone high surrogate, which
  // decodes as U+FFFD.
  if (kept.size() < valid.size() && utf16_length(kept) == kTitleUnits - 1 &&
      static_cast<unsigned char>(valid[kept.size()]) >= 0xF0) {
    out += kReplacement;
  }
  return out;
}

std::string unknown_app_name(std::string_view title) {
  if (title.empty()) return "Unknown";
  size_t end = 0;
  for (int chars = 0; end < title.size() && chars < 30; ++chars) {
    ++end;
    while (end < title.size() && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80) ++end;
  }
  return fmt::format("Unknown ({})", title.substr(0, end));
}

std::string process_app_name(uint32_t pid, std::string_view title) {
  if (pid == 0) return unknown_app_name(title);
  const std::string proc = fmt::format("/proc/{}", pid);
  std::array<char, PATH_MAX> buffer{};
  const ssize_t n = ::readlink((proc + "/exe").c_str(), buffer.data(), buffer.size());
  if (n < 0 || static_cast<size_t>(n) >= buffer.size()) {
    // A process we may not look into (another user's) or one that is gone counts as not
    // opened; one whose link is missing (a kernel thread, a zombie) has no readable image.
    if (n >= 0 || errno != ENOENT || !path_exists(proc)) return unknown_app_name(title);
    return "Unknown";
  }
  std::string_view path(buffer.data(), static_cast<size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";  // the program file was replaced
  if (path.ends_with(kDeleted)) path.remove_suffix(kDeleted.size());
  const size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return utf8_lossy(path);
}

}  // namespace zarno
