#include "platform/linux/app_id_names.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/linux/xdg_folders.h"
#include "util/env.h"

namespace zarno {
namespace fs = std::filesystem;

namespace {

// An entry's keys of its [Desktop Entry] group that the mapping reads.
struct EntryKeys {
  std::string exec;
  std::string startup_wm_class;
};

std::optional<EntryKeys> read_entry(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  EntryKeys keys;
  std::string line;
  bool in_main_group = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with('[')) {
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    const auto value_of = [&](std::string_view key) -> std::optional<std::string> {
      if (!line.starts_with(key)) return std::nullopt;
      size_t at = key.size();
      while (at < line.size() && line[at] == ' ') ++at;
      if (at >= line.size() || line[at] != '=') return std::nullopt;
      ++at;
      while (at < line.size() && line[at] == ' ') ++at;
      return line.substr(at);
    };
    if (auto exec = value_of("Exec")) keys.exec = *exec;
    if (auto wm_class = value_of("StartupWMClass")) keys.startup_wm_class = *wm_class;
  }
  return keys;
}

// The applications folders of the user's and the system's data folders. Read where a window is
// named, deep inside each Wayland window source, from the Linux folders themselves.
std::vector<fs::path> application_folders() {
  const XdgFolders xdg;
  std::vector<fs::path> folders;
  if (auto home = xdg.data_home()) folders.push_back(*home / "applications");
  for (const fs::path& dir : xdg.data_dirs()) folders.push_back(dir / "applications");
  return folders;
}

// The words of an Exec value: blanks separate them, double quotes group them, and a backslash in
// quotes escapes the next character.
std::vector<std::string> exec_words(std::string_view exec) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted) {
      if (c == '\\' && i + 1 < exec.size()) {
        word += exec[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        word += c;
      }
    } else if (c == '"') {
      quoted = in_word = true;
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

bool is_executable_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

std::string program_file_name(const std::string& program) {
  fs::path found;
  if (program.find('/') != std::string::npos) {
    found = program;
  } else {
    std::string path = env_get("PATH").value_or("");
    if (path.empty()) path = "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= path.size() && found.empty()) {
      size_t end = path.find(':', start);
      if (end == std::string::npos) end = path.size();
      const fs::path candidate = fs::path(path.substr(start, end - start)) / program;
      if (candidate.is_absolute() && is_executable_file(candidate)) found = candidate;
      start = end + 1;
    }
    if (found.empty()) return program;
  }
  std::error_code ec;
  const fs::path resolved = fs::canonical(found, ec);
  return (ec ? found : resolved).filename().string();
}

std::optional<EntryKeys> entry_for(std::string_view app_id) {
  const std::vector<fs::path> folders = application_folders();
  std::string lower(app_id);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const std::string& name : {std::string(app_id), lower}) {
    for (const fs::path& folder : folders) {
      if (auto keys = read_entry(folder / (name + ".desktop")); keys && !keys->exec.empty())
        return keys;
    }
  }
  for (const fs::path& folder : folders) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() != ".desktop") continue;
      auto keys = read_entry(it->path());
      if (keys && !keys->exec.empty() && keys->startup_wm_class == app_id) return keys;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string exec_program_name(std::string_view exec) {
  const std::vector<std::string> words = exec_words(exec);
  size_t at = 0;
  if (at < words.size() && words[at] == "env") {
    ++at;
    while (at < words.size() &&
           (words[at].find('=') != std::string::npos || words[at].starts_with('-'))) {
      ++at;
    }
  }
  if (at >= words.size() || words[at].empty()) return "";
  return program_file_name(words[at]);
}

std::string look_up_app_id(std::string_view app_id) {
  std::string name;
  if (!app_id.empty() && app_id.find('/') == std::string_view::npos) {
    if (auto entry = entry_for(app_id)) name = exec_program_name(entry->exec);
  }
  if (name.empty()) name = std::string(app_id);
  return name;
}

std::string app_name_for_app_id(std::string_view app_id) {
  static std::mutex mutex;
  static std::map<std::string, std::string, std::less<>> known;
  {
    std::lock_guard lock(mutex);
    if (auto it = known.find(app_id); it != known.end()) return it->second;
  }
  std::string name = look_up_app_id(app_id);
  std::lock_guard lock(mutex);
  return known.emplace(std::string(app_id), std::move(name)).first->second;
}

}  // namespace zarno
