// Start at login on an XDG desktop: the entry $XDG_CONFIG_HOME/autostart/<name>.desktop launches
// the executable with the registered arguments. The folder is looked up at each call.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "shell/app.h"

namespace zarno::shell {

class DesktopAutostart : public Autostart {
 public:
  DesktopAutostart(std::string app_name, std::filesystem::path executable,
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

  std::string app_name_;
  std::filesystem::path executable_;
  std::vector<std::string> args_;
  std::mutex mutex_;
};

}  // namespace zarno::shell
