// WebWindow: one GTK window holding a WebKit web view that shows a page of the program's asset
// scheme. Its bridge takes calls only from the page of the program's own origin in the view's main
// frame, answers each call once and drops answers meant for an earlier page load. Navigation
// stays on the program's origin: http and https links go to the system browser, all else is
// refused. Main thread only, except where noted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "shell/app.h"
#include "shell/window_host.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace zarno::shell {

class WebWindow : public Window, public std::enable_shared_from_this<WebWindow> {
 public:
  WebWindow(WindowHost& host, WebKitWebContext* context, const WindowConfig& config,
            const Image& icon);
  ~WebWindow() override;

  // Builds the widgets and starts loading the entry page; shows the window when configured so.
  void open();

  std::string label() const override { return config_.label; }
  Status show() override;
  Status set_focus() override;

  // Runs `script` in the page's main frame (no-op once the window is gone).
  void run_script(const std::string& script);
  // Runs the settle `script` of a call of page load `load`; dropped when another page has loaded
  // since or the window is gone.
  void settle(uint64_t load, const std::string& script);

  // Signal handlers (GTK callbacks).
  void on_destroyed();
  void on_script_message(const std::string& message);
  void on_load_committed();
  bool on_decide_policy(void* decision, int type);

 private:
  WindowHost& host_;
  WebKitWebContext* context_;
  WindowConfig config_;
  Image icon_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  uint64_t load_ = 0;
};

}  // namespace zarno::shell
