// WebWindow: one GTK window holding a WebKit web view that shows a page of the program's asset
// scheme. Its bridge takes calls only from the page of the program's own origin in the view's main
// frame, answers each call once and drops answers meant for an earlier page load. Navigation
// stays on the program's origin: http and https links go to the system browser, all else is
// refused. A command result longer than the context's script answer limit is kept in the window
// and fetched by the page from the asset scheme (take_answer), so no large text passes through a
// script on the main thread. Main thread only, except where noted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/answer_store.h"
#include "shell/app.h"
#include "shell/bridge_protocol.h"
#include "shell/window_host.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace zarno::shell {

class WebWindow : public Window, public std::enable_shared_from_this<WebWindow> {
 public:
  WebWindow(WindowHost& host, WebKitWebContext* context, const WindowConfig& config,
            const Image& icon, size_t script_answer_limit);
  ~WebWindow() override;

  // Builds the widgets and starts loading the entry page; shows the window when configured so.
  void open();

  std::string label() const override { return config_.label; }
  Status show() override;
  Status set_focus() override;

  // Runs `call` in the page's main frame (no-op once the window is gone).
  void run_script(const PageCall& call);
  // Runs the settle `call` of a call of page load `load`; dropped when another page has loaded
  // since or the window is gone.
  void settle(uint64_t load, const PageCall& call);
  // Keeps the JSON text `body` answering call `id` of page load `load` and has the page fetch it;
  // dropped like settle.
  void settle_by_fetch(uint64_t load, uint64_t id, std::string body);
  // The kept answer the asset-scheme request `uri` of web view `view` asks for, handed over once:
  // only to this window's view showing the program's own page, for the page load that made the
  // call. Nothing for another view, page or load, an unknown or already fetched token.
  std::optional<std::string> take_answer(const WebKitWebView* view, std::string_view uri);
  size_t kept_answers() const { return answers_.size(); }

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
  size_t script_answer_limit_;
  AnswerStore answers_;
};

}  // namespace zarno::shell
