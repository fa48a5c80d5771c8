// What the commands may ask of the window shell: the main window brought forward, events to the
// page, links opened in the browser, the start-at-login entry. The GTK shell implements it for the
// running program; the tests' FakeApp records every call.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "util/result.h"

namespace zarno::platform {

// The start-at-login entry of the program (named after the product, launching the running
// executable with the arguments it was registered with). Thread-safe.
class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual Result<bool> is_enabled() = 0;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
};

// The event that opens the page's settings panel.
inline constexpr std::string_view kShowSettingsEvent = "show-settings";

// show_main_window runs on the main thread only; the others may be called from any thread.
class DesktopShell {
 public:
  virtual ~DesktopShell() = default;
  // Shows the main window, then gives it the keyboard focus; a failure of either step is ignored.
  // False when there is no main window.
  virtual bool show_main_window() = 0;
  // Sends `event` with `payload` to every listener of every page.
  virtual Status emit(std::string_view event, const nlohmann::json& payload) = 0;
  // Opens an http or https address in the system browser; other schemes are refused.
  virtual Status open_link(std::string_view url) = 0;
  virtual Autostart& autostart() = 0;
};

}  // namespace zarno::platform
