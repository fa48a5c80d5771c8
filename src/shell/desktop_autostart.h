// Start at login on an XDG desktop: the entry <config home>/autostart/<name>.desktop launches
// the program with the registered arguments and shows its icon. The folder is asked of the
// user's folders at each call.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "shell/app.h"

namespace zarno::shell {

// The program a start-at-login entry launches: `installed` when an executable file stands there
// (also for a build started from its build folder), else the running program, else nothing.
std::filesystem::path launched_program(const std::filesystem::path& installed,
                                       const std::optional<std::filesystem::path>& running);

class DesktopAutostart : public Autostart {
 public:
  // `icon` is an icon name of the theme (the installed program's icon).
  DesktopAutostart(std::shared_ptr<const platform::Folders> folders, std::string app_name,
                   std::string icon, std::filesystem::path executable,
                   std::vector<std::string> args);

  // True when the entry is a key file with a "Desktop Entry" group that the user has not switched
  // off (Hidden=true or X-GNOME-Autostart-enabled=false), read with GLib's key-file reader. An
  // empty, malformed or group-less file, or a folder, is not enabled; a file that cannot be read
  // is an error.
  Result<bool> is_enabled() override;
  // Writes the entry (replacing an earlier one, or a folder in its place) through a temp file and
  // rename (see replace_file); a link at its place is refused and left as it is.
  Status enable() override;
  // Removes the entry; fails when there is none.
  Status disable() override;

  // The text of the entry enable() writes; an error for an argument that cannot be written.
  Result<std::string> entry_text() const;

 private:
  Result<std::filesystem::path> entry_path() const;

  const std::shared_ptr<const platform::Folders> folders_;
  std::string app_name_;
  std::string icon_;
  std::filesystem::path executable_;
  std::vector<std::string> args_;
  std::mutex mutex_;
};

}  // namespace zarno::shell
