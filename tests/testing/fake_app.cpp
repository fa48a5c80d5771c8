#include "testing/fake_app.h"

#include <algorithm>

#include "shell/link_policy.h"

namespace zarno::shell {

Result<bool> MemoryAutostart::is_enabled() {
  std::lock_guard lock(mutex_);
  if (error_) return Error{*error_};
  return enabled_;
}

Status MemoryAutostart::enable() {
  std::lock_guard lock(mutex_);
  if (error_) return Error{*error_};
  enabled_ = true;
  return ok_status();
}

Status MemoryAutostart::disable() {
  std::lock_guard lock(mutex_);
  if (error_) return Error{*error_};
  if (!enabled_) return Error{"No such file or directory (os error 2)"};
  enabled_ = false;
  return ok_status();
}

void MemoryAutostart::fail_with(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  error_ = std::move(error);
}

Status FakeApp::FakeWindow::show() {
  app_.record("show:" + label_);
  if (show_error) return Error{*show_error};
  return ok_status();
}

Status FakeApp::FakeWindow::set_focus() {
  app_.record("focus:" + label_);
  if (focus_error) return Error{*focus_error};
  return ok_status();
}

FakeApp::FakeApp(AppContext context) : context_(std::move(context)) {}

void FakeApp::record(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

Result<MenuItem> FakeApp::create_menu_item(std::string id, std::string label, bool enabled) {
  std::lock_guard lock(mutex_);
  calls_.push_back("menu_item:" + id);
  if (fail_menu_item_at && *fail_menu_item_at == items_.size()) {
    items_.push_back({});  // counts the failed attempt
    return Error{"menu item could not be created"};
  }
  MenuItem item{std::move(id), std::move(label), enabled};
  items_.push_back(item);
  return item;
}

Result<Menu> FakeApp::create_menu(std::vector<MenuItem> items) {
  std::lock_guard lock(mutex_);
  calls_.push_back("menu");
  if (menu_error) return Error{*menu_error};
  return Menu{std::move(items)};
}

Status FakeApp::build_tray(TrayIconSpec spec) {
  std::lock_guard lock(mutex_);
  calls_.push_back("tray");
  if (tray_error) return Error{*tray_error};
  tray_ = std::move(spec);
  return ok_status();
}

std::shared_ptr<Window> FakeApp::get_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  for (const auto& w : windows_)
    if (w->label() == label) return w;
  return nullptr;
}

Status FakeApp::emit(std::string_view event, const nlohmann::json& payload) {
  std::lock_guard lock(mutex_);
  calls_.push_back("emit:" + std::string(event));
  if (emit_error) return Error{*emit_error};
  emitted_.push_back({std::string(event), payload});
  return ok_status();
}

Status FakeApp::open_link(std::string_view url) {
  std::lock_guard lock(mutex_);
  calls_.push_back("open_link:" + std::string(url));
  if (!is_browser_link(url)) return Error{"Only http and https links can be opened"};
  links_.emplace_back(url);
  return ok_status();
}

void FakeApp::exit(int code) {
  std::lock_guard lock(mutex_);
  calls_.push_back("exit:" + std::to_string(code));
  exit_codes_.push_back(code);
}

void FakeApp::quit() {
  std::lock_guard lock(mutex_);
  calls_.push_back("quit");
}

std::shared_ptr<FakeApp::FakeWindow> FakeApp::add_window(std::string label) {
  auto w = std::make_shared<FakeWindow>(*this, std::move(label));
  std::lock_guard lock(mutex_);
  windows_.push_back(w);
  return w;
}

void FakeApp::remove_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  std::erase_if(windows_, [&](const auto& w) { return w->label() == label; });
}

bool FakeApp::click_menu_item(const std::string& id) {
  MenuEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (!tray_ || !tray_->on_menu_event) return false;
    handler = tray_->on_menu_event;
  }
  handler(*this, MenuEvent{id});
  return true;
}

std::vector<std::string> FakeApp::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<MenuItem> FakeApp::created_items() const {
  std::lock_guard lock(mutex_);
  return items_;
}

std::optional<TrayIconSpec> FakeApp::tray() const {
  std::lock_guard lock(mutex_);
  return tray_;
}

std::vector<FakeApp::Emitted> FakeApp::emitted() const {
  std::lock_guard lock(mutex_);
  return emitted_;
}

std::vector<int> FakeApp::exit_codes() const {
  std::lock_guard lock(mutex_);
  return exit_codes_;
}

std::vector<std::string> FakeApp::opened_links() const {
  std::lock_guard lock(mutex_);
  return links_;
}

}  // namespace zarno::shell
