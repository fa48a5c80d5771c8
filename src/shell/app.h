// The desktop shell as the program's code sees it: windows by label, events to the page, the tray
// icon and its menu, link opening, start at login and ending the process; the part the commands
// use is platform::DesktopShell. The GTK shell implements it for the running program; FakeApp
// records every call for tests.
//
// Threads: window, tray and menu operations run on the main thread only (the event loop's).
// emit, open_link and the start-at-login facility may be called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_shell.h"
#include "shell/app_context.h"
#include "util/result.h"

namespace zarno::shell {

struct MenuItem {
  std::string id;
  std::string label;
  bool enabled = true;
};

struct Menu {
  std::vector<MenuItem> items;  // in display order
};

// A click on an enabled menu item.
struct MenuEvent {
  std::string id;
};

class App;
using MenuEventHandler = std::function<void(App&, const MenuEvent&)>;

struct TrayIconSpec {
  Image icon;
  Menu menu;
  MenuEventHandler on_menu_event;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  // Maps the window (also when hidden or minimised) and raises it.
  virtual Status show() = 0;
  // Gives the window the keyboard focus.
  virtual Status set_focus() = 0;
};

using platform::Autostart;

// The program's one window and the event that opens the page's settings panel.
inline constexpr std::string_view kMainWindowLabel = "main";
using platform::kShowSettingsEvent;

// Shows `window`, then gives it the keyboard focus; a failure of either step is ignored.
inline void show_and_focus(Window& window) {
  (void)window.show();
  (void)window.set_focus();
}

class App : public platform::DesktopShell {
 public:
  virtual const AppContext& context() const = 0;

  // Menu and tray. The shell keeps the tray icon, its menu and the handler until the process ends.
  virtual Result<MenuItem> create_menu_item(std::string id, std::string label, bool enabled) = 0;
  virtual Result<Menu> create_menu(std::vector<MenuItem> items) = 0;
  virtual Status build_tray(TrayIconSpec spec) = 0;

  // The window with this label, or null when there is none.
  virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;

  // The window labelled kMainWindowLabel, shown and focused.
  bool show_main_window() final {
    auto window = get_window(kMainWindowLabel);
    if (window) show_and_focus(*window);
    return window != nullptr;
  }

  // Ends the process at once with `code`: nothing is closed first. The test fake records the
  // code and returns.
  virtual void exit(int code) = 0;

  // Ends the event loop (from any thread, also before it runs): the shell's run returns and the
  // program ends in order. The test fake records the call.
  virtual void quit() = 0;
};

}  // namespace zarno::shell
