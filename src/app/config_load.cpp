#include "app/config_load.h"

#include <string>
#include <system_error>
#include <vector>

#include "util/console.h"
#include "util/debug_quote.h"
#include "util/secret_file.h"
#include "util/utf8.h"

namespace zarno {
namespace {

// The canonical Resources folder beside the executable's folder, when it exists.
std::optional<std::filesystem::path> resources_dir(
    const std::optional<std::filesystem::path>& executable) {
  if (!executable) return std::nullopt;
  const std::filesystem::path folder = executable->parent_path();
  if (!folder.has_relative_path()) return std::nullopt;  // no folder, or the root: no parent
  std::error_code ec;
  auto canonical = std::filesystem::canonical(folder.parent_path() / "Resources", ec);
  if (ec) return std::nullopt;
  return canonical;
}

ConfigError os_error(int code) {
  return ConfigError{.message = std::error_code(code, std::generic_category()).message(),
                     .os_code = code};
}

// The whole file as UTF-8 text, or the file system's error.
std::variant<std::string, ConfigError> read_text(const platform::Files& files,
                                                 const std::string& path) {
  int code = 0;
  const auto file = files.open_for_reading(path, &code);
  if (!file) return os_error(code);
  std::string text;
  if (const int read_error = file->read_rest(text); read_error != 0) return os_error(read_error);
  if (!is_valid_utf8(text)) return ConfigError{.message = "stream did not contain valid UTF-8"};
  return text;
}

}  // namespace

ConfigResult load_config(const platform::Folders& folders, const platform::Files& files) {
  return load_config_for(folders.executable(), files);
}

ConfigResult load_config_for(const std::optional<std::filesystem::path>& executable,
                             const platform::Files& files) {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) cwd.clear();
  console::out("📁 Current working directory: " + debug_quote_path(cwd));

  std::vector<std::string> candidates = {"zarno.config.json", "../zarno.config.json",
                                         "../../zarno.config.json"};
  if (const auto resources = resources_dir(executable)) {
    console::out("📦 App resources directory: " + debug_quote_path(*resources));
    candidates.insert(candidates.begin(), utf8_lossy((*resources / "zarno.config.json").native()));
  }
  candidates.push_back("zarno.config.demo.json");
  candidates.push_back("../zarno.config.demo.json");

  console::out("🔍 Searching for config files...");
  std::vector<bool> exists;
  for (const auto& candidate : candidates) {
    exists.push_back(file_exists(candidate));
    console::out(std::string("  ") + (exists.back() ? "✅" : "❌") + " - " + candidate);
  }

  size_t chosen = 0;
  while (chosen < candidates.size() && !exists[chosen]) ++chosen;
  if (chosen == candidates.size()) {
    console::out("⚠️  No config file found, using default production config");
    return default_config();
  }
  const std::string& path = candidates[chosen];
  console::out("📄 Loading config from: " + path);

  auto text = read_text(files, path);
  if (auto* error = std::get_if<ConfigError>(&text)) return std::move(*error);
  ConfigResult result = read_config(std::get<std::string>(text));
  if (!result) return result;

  const AppConfig& app = result.value().app;
  console::out("✅ Config loaded: " + app.name + " (" + app.environment + ")");
  console::out(is_demo_mode(app) ? "🎬 RUNNING IN DEMO MODE" : "🔧 RUNNING IN DEVELOPMENT MODE");
  return result;
}

}  // namespace zarno
