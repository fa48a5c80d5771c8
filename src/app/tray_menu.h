// The tray icon and its menu: open the dashboard, open the settings, quit, and three status lines
// that keep their first texts for the life of the process.
#pragma once

#include "shell/app.h"
#include "util/result.h"

namespace zarno {

// The shell's setup step: builds the nine menu items, the menu and the tray icon (a copy of the
// context's default window icon) with handle_tray_menu_event as its handler. Returns the first
// failure; keeps no reference to what it built. Main thread.
Status setup_tray(shell::App& app);

// Handles a click on a tray menu item by its id ("quit", "dashboard", "settings"; any other id
// does nothing). Main thread; takes no lock.
void handle_tray_menu_event(shell::App& app, const shell::MenuEvent& event);

}  // namespace zarno
