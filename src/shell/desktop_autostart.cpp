#include "shell/desktop_autostart.h"

#include <fmt/format.h>
#include <glib.h>
#include <unistd.h>

#include <memory>

#include "util/desktop_entry.h"
#include "util/secret_file.h"

namespace zarno::shell {
namespace fs = std::filesystem;

namespace {

constexpr const char* kMainGroup = "Desktop Entry";

}  // namespace

fs::path launched_program(const fs::path& installed, const std::optional<fs::path>& running) {
  std::error_code ec;
  if (!installed.empty() && fs::is_regular_file(installed, ec) &&
      ::access(installed.c_str(), X_OK) == 0)
    return installed;
  return running.value_or(fs::path());
}

DesktopAutostart::DesktopAutostart(std::shared_ptr<const platform::Folders> folders,
                                   std::string app_name, std::string icon, fs::path executable,
                                   std::vector<std::string> args)
    : folders_(std::move(folders)),
      app_name_(std::move(app_name)),
      icon_(std::move(icon)),
      executable_(std::move(executable)),
      args_(std::move(args)) {}

Result<fs::path> DesktopAutostart::entry_path() const {
  auto config = folders_->config_home();
  if (!config) return Error{"the user's configuration folder is unknown"};
  return *config / "autostart" / (app_name_ + ".desktop");
}

Result<std::string> DesktopAutostart::entry_text() const {
  auto exe = exec_argument(executable_.string());
  if (!exe) return exe;
  std::string exec = *exe;
  for (const auto& a : args_) {
    auto arg = exec_argument(a);
    if (!arg) return arg;
    exec += " " + *arg;
  }
  return render_desktop_entry({{"Type", "Application"},
                               {"Version", "1.0"},
                               {"Name", app_name_},
                               {"Comment", app_name_ + " startup script"},
                               {"Exec", exec},
                               {"Icon", icon_},
                               {"StartupNotify", "false"},
                               {"Terminal", "false"}});
}

Result<bool> DesktopAutostart::is_enabled() {
  std::lock_guard lock(mutex_);
  auto path = entry_path();
  if (!path) return Error{path.error()};
  std::error_code ec;
  if (!fs::exists(*path, ec)) {
    if (ec) return Error{ec.message()};
    return false;
  }
  std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> file(g_key_file_new(), g_key_file_free);
  GError* error = nullptr;
  if (!g_key_file_load_from_file(file.get(), path->c_str(), G_KEY_FILE_NONE, &error)) {
    // A file that is no entry (empty of groups, unreadable as a key file, a folder) launches
    // nothing; only a file that cannot be read at all is an error.
    const bool unreadable = error->domain == G_FILE_ERROR && error->code != G_FILE_ERROR_ISDIR;
    std::string message = error->message;
    g_error_free(error);
    if (unreadable) return Error{fmt::format("cannot read {}: {}", path->string(), message)};
    return false;
  }
  if (!g_key_file_has_group(file.get(), kMainGroup)) return false;
  // A key that is absent or not a boolean leaves the entry as it is.
  auto flag = [&](const char* key, bool fallback) {
    GError* wrong = nullptr;
    const bool value = g_key_file_get_boolean(file.get(), kMainGroup, key, &wrong) != FALSE;
    if (wrong != nullptr) {
      g_error_free(wrong);
      return fallback;
    }
    return value;
  };
  return !flag("Hidden", false) && flag("X-GNOME-Autostart-enabled", true);
}

Status DesktopAutostart::enable() {
  std::lock_guard lock(mutex_);
  auto path = entry_path();
  if (!path) return Error{path.error()};
  auto text = entry_text();
  if (!text) return Error{text.error()};
  // A folder standing at the entry's place is replaced; a link there is refused, and what it
  // points to is left as it is.
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(*path, ec))) {
    fs::remove_all(*path, ec);
    if (ec) return Error{ec.message()};
  }
  return replace_file(*path, *text, kDesktopFile);
}

Status DesktopAutostart::disable() {
  std::lock_guard lock(mutex_);
  auto path = entry_path();
  if (!path) return Error{path.error()};
  std::error_code ec;
  if (!fs::remove(*path, ec)) {
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return Error{ec.message()};
  }
  return ok_status();
}

}  // namespace zarno::shell
