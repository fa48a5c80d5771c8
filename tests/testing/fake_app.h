// FakeApp: an App that records every call, for tests of code that drives the shell (tray,
// commands). Windows are added by the test; failures can be injected per operation. Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace zarno::shell {

// A start-at-login entry kept in memory.
class MemoryAutostart : public Autostart {
 public:
  Result<bool> is_enabled() override;
  Status enable() override;
  Status disable() override;
  // When set, every operation fails with this text.
  void fail_with(std::optional<std::string> error);

 private:
  std::mutex mutex_;
  bool enabled_ = false;
  std::optional<std::string> error_;
};

class FakeApp : public App {
 public:
  class FakeWindow : public Window {
   public:
    explicit FakeWindow(FakeApp& app, std::string label) : app_(app), label_(std::move(label)) {}
    std::string label() const override { return label_; }
    Status show() override;
    Status set_focus() override;
    std::optional<std::string> show_error, focus_error;

   private:
    FakeApp& app_;
    std::string label_;
  };

  struct Emitted {
    std::string event;
    nlohmann::json payload;
  };

  explicit FakeApp(AppContext context = {});

  const AppContext& context() const override { return context_; }
  Result<MenuItem> create_menu_item(std::string id, std::string label, bool enabled) override;
  Result<Menu> create_menu(std::vector<MenuItem> items) override;
  Status build_tray(TrayIconSpec spec) override;
  std::shared_ptr<Window> get_window(std::string_view label) override;
  Status emit(std::string_view event, const nlohmann::json& payload) override;
  Status open_link(std::string_view url) override;
  Autostart& autostart() override { return use_autostart ? *use_autostart : autostart_; }
  void exit(int code) override;
  void quit() override;

  // Test controls.
  std::shared_ptr<FakeWindow> add_window(std::string label);
  void remove_window(std::string_view label);
  // Delivers a menu event to the handler of the built tray; false when no tray was built.
  bool click_menu_item(const std::string& id);

  // When set, autostart() answers this facility (it outlives the app) instead of the in-memory
  // one.
  Autostart* use_autostart = nullptr;

  // Failure injection: the n-th (0-based) create_menu_item call fails, and so on.
  std::optional<size_t> fail_menu_item_at;
  std::optional<std::string> menu_error, tray_error, emit_error;

  // What happened, in call order: "show:main", "focus:main", "emit:show-settings", "exit:0",
  // "quit", "open_link:https://...", "menu_item:dashboard", "menu", "tray".
  std::vector<std::string> calls() const;
  std::vector<MenuItem> created_items() const;
  std::optional<TrayIconSpec> tray() const;
  std::vector<Emitted> emitted() const;
  std::vector<int> exit_codes() const;
  std::vector<std::string> opened_links() const;

 private:
  void record(std::string call);

  AppContext context_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<MenuItem> items_;
  std::optional<TrayIconSpec> tray_;
  std::vector<Emitted> emitted_;
  std::vector<int> exit_codes_;
  std::vector<std::string> links_;
  std::vector<std::shared_ptr<FakeWindow>> windows_;
  MemoryAutostart autostart_;
};

}  // namespace zarno::shell
