// ShellBuilder: registers the program's facilities with the desktop shell, then builds the
// application from its AppContext and runs the window event loop on the calling (main) thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/page_call.h"
#include "shell/app.h"

namespace zarno::shell {

class ShellBuilder {
 public:
  // The shell finds the user's folders (the start-at-login entry's, the tray icon's) in
  // `folders`.
  explicit ShellBuilder(std::shared_ptr<const platform::Folders> folders);

  // Lets http and https links of the page, and App::open_link, open in the system browser.
  ShellBuilder& link_opener();
  // The start-at-login facility: an entry named after the product, with the application's icon,
  // that launches `program` with `launch_args`.
  ShellBuilder& autostart(std::filesystem::path program, std::vector<std::string> launch_args);
  // Called once on the main thread when the event loop starts; a failure stops the application.
  ShellBuilder& setup(std::function<Status(App&)> callback);
  // Kept alive until the process ends.
  ShellBuilder& manage(std::shared_ptr<void> state);
  // Receives every call of the page's bridge on the main thread; false means "not found".
  ShellBuilder& invoke_handler(std::function<bool(platform::InvokeRequest)> handler);

  // Builds the application (opening the display), creates the context's windows, runs the setup
  // callback and then the event loop. Returns when the last window has closed, or at once with
  // the reason the application could not be built or set up ("cannot open display", ...).
  Status run(AppContext context);

 private:
  const std::shared_ptr<const platform::Folders> folders_;
  bool link_opener_ = false;
  std::filesystem::path autostart_program_;
  std::optional<std::vector<std::string>> autostart_args_;
  std::function<Status(App&)> setup_;
  std::vector<std::shared_ptr<void>> managed_;
  std::function<bool(platform::InvokeRequest)> invoke_;
};

}  // namespace zarno::shell
