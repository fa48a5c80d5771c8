// GtkApp: the App of the running program, on GTK 3, WebKitGTK 4.1 and Ayatana AppIndicator.
// Created and used on the main thread by ShellBuilder::run; emit and open_link may be called from
// any thread and hand their work to the main thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/page_call.h"
#include "shell/app.h"
#include "shell/window_host.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace zarno::shell {

class WebWindow;
class TrayIndicator;

using InvokeHandler = std::function<bool(platform::InvokeRequest)>;

// The rejection of a call whose name no command takes.
std::string command_not_found_text(std::string_view name);

class GtkApp : public App, private WindowHost {
 public:
  // The page's storage and cache go under `folders`' data and cache folders, the tray icon's
  // files under its runtime folder.
  GtkApp(AppContext context, InvokeHandler invoke, std::unique_ptr<Autostart> autostart,
         bool link_opener, std::shared_ptr<const platform::Folders> folders);
  ~GtkApp() override;

  // Creates the windows of the context. Main thread.
  Status create_windows();
  // Answers a request of the asset scheme: a window's kept answer or an embedded asset. Main
  // thread (WebKit calls it there).
  void serve_scheme_request(WebKitURISchemeRequest* request);

  const AppContext& context() const override { return context_; }
  Result<MenuItem> create_menu_item(std::string id, std::string label, bool enabled) override;
  Result<Menu> create_menu(std::vector<MenuItem> items) override;
  Status build_tray(TrayIconSpec spec) override;
  std::shared_ptr<Window> get_window(std::string_view label) override;
  Status emit(std::string_view event, const nlohmann::json& payload) override;
  Status open_link(std::string_view url) override;
  Autostart& autostart() override;
  void exit(int code) override;
  void quit() override;

  // True when the page of window `label` may open links in the system browser.
  bool may_open_links(std::string_view label) const override;

 private:
  // WindowHost: what the windows call back. The loop ends with the last window.
  App& app() override { return *this; }
  void handle_invoke(platform::InvokeRequest request) override;
  void window_closed(const std::string& label) override;

  AppContext context_;
  const std::shared_ptr<const platform::Folders> folders_;
  InvokeHandler invoke_;
  std::unique_ptr<Autostart> autostart_;
  bool link_opener_;
  WebKitWebContext* web_context_ = nullptr;
  std::map<std::string, std::shared_ptr<WebWindow>, std::less<>> windows_;
  std::unique_ptr<TrayIndicator> tray_;
};

}  // namespace zarno::shell
