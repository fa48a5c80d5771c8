// TrayIndicator: the tray icon with its menu, as an Ayatana AppIndicator (StatusNotifierItem).
// Without a tray host on the desktop the icon simply does not show. The icon image is written as a
// PNG into a private (0700) folder of a random name under the runtime folder (or the temp folder
// when there is none), removed when the indicator goes away or the process ends through the
// shell. Main thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/folders.h"
#include "shell/app.h"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace zarno::shell {

class TrayIndicator {
 public:
  // Builds the menu and the indicator, its icon in a folder under `folders`' runtime folder (or
  // the temp folder); `app` outlives the indicator.
  static Result<std::unique_ptr<TrayIndicator>> create(App& app, TrayIconSpec spec,
                                                       const std::string& id,
                                                       const platform::Folders& folders);
  ~TrayIndicator();
  TrayIndicator(const TrayIndicator&) = delete;
  TrayIndicator& operator=(const TrayIndicator&) = delete;

  // Removes the icon's folder; the indicator keeps showing what the host has loaded.
  void remove_icon_files();
  const std::filesystem::path& icon_dir() const { return icon_dir_; }

  // Called when the menu item at `index` is activated.
  void activate(size_t index);

 private:
  TrayIndicator(App& app, TrayIconSpec spec);
  App& app_;
  TrayIconSpec spec_;
  std::filesystem::path icon_dir_;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  // The data of each item's activate handler.
  std::vector<std::unique_ptr<std::pair<TrayIndicator*, size_t>>> item_refs_;
};

// The folder the tray's icon folders go in: the runtime folder, else the temp folder.
std::filesystem::path runtime_base(const platform::Folders& folders);

// A new folder "{prefix}-{pid}-XXXXXX" (this process's id, six random characters), mode 0700,
// in `base`.
Result<std::filesystem::path> make_private_runtime_dir(const std::filesystem::path& base,
                                                       const std::string& prefix);

// Removes this user's folders made by make_private_runtime_dir(prefix) for processes that have
// ended, and those of the older name "{prefix}-XXXXXX"; anything else there is left alone.
// (in `base`).
void remove_stale_runtime_dirs(const std::filesystem::path& base, const std::string& prefix);

}  // namespace zarno::shell
