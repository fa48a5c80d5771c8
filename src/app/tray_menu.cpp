#include "app/tray_menu.h"

#include <fmt/format.h>

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "util/console.h"

namespace zarno {
namespace {

struct TrayItem {
  std::string_view id;
  std::string_view label;
  bool enabled;
};

// Separators are disabled text rows of 21 box-drawing characters, not native separators.
constexpr std::string_view kRule = "─────────────────────";

constexpr std::array<TrayItem, 9> kTrayItems{{
    {"dashboard", "🖥️  Open Dashboard", true},
    {"sep1", kRule, false},
    {"today_stats", "📊 Today: Loading...", false},
    {"tracking_status", "▶️  Tracking: Off", false},
    {"screenshots_status", "📸 Screenshots: Off", false},
    {"sep2", kRule, false},
    {"settings", "⚙️  Settings...", true},
    {"sep3", kRule, false},
    {"quit", "❌ Quit Zarno", true},
}};

}  // namespace

Status setup_tray(shell::App& app) {
  std::vector<shell::MenuItem> items;
  items.reserve(kTrayItems.size());
  for (const TrayItem& t : kTrayItems) {
    auto item = app.create_menu_item(std::string(t.id), std::string(t.label), t.enabled);
    if (!item) return std::move(item).take_error();
    items.push_back(std::move(item).value());
  }
  auto menu = app.create_menu(std::move(items));
  if (!menu) return std::move(menu).take_error();
  shell::TrayIconSpec spec{app.context().default_window_icon, std::move(menu).value(),
                           handle_tray_menu_event};
  return app.build_tray(std::move(spec));
}

void handle_tray_menu_event(shell::App& app, const shell::MenuEvent& event) {
  if (event.id == "quit") {
    app.quit();
    return;
  }
  if (event.id == "dashboard") {
    if (auto window = app.get_window(shell::kMainWindowLabel)) shell::show_and_focus(*window);
    return;
  }
  if (event.id == "settings") {
    console::out("⚙️ Settings menu item clicked");
    auto window = app.get_window(shell::kMainWindowLabel);
    if (!window) return;
    console::out("✅ Got main window");
    shell::show_and_focus(*window);
    auto emitted = app.emit(shell::kShowSettingsEvent, nullptr);
    if (emitted) {
      console::out("✅ Emitted show-settings event");
    } else {
      console::err(fmt::format("❌ Failed to emit event: {}", emitted.error()));
    }
  }
}

}  // namespace zarno
