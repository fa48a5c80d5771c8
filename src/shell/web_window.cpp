#include "shell/web_window.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/asset_scheme.h"
#include "shell/bridge_protocol.h"
#include "shell/link_policy.h"
#include "shell/main_loop_trace.h"
#include "shell/main_thread.h"
#include "util/console.h"

namespace zarno::shell {
namespace {

// Answers one page call from any thread by handing the answer to the main thread. The answer's
// JSON text and its settle script are built on the answering thread and moved, so a large answer
// is neither serialised nor copied on the main thread; one longer than the limit is not put in a
// script at all but fetched by the page.
class PageReply : public platform::ReplySink {
 public:
  PageReply(std::weak_ptr<WebWindow> window, uint64_t load, uint64_t id, size_t limit)
      : window_(std::move(window)), load_(load), id_(id), limit_(limit) {}
  void resolve(nlohmann::json value) override {
    resolve_json_text(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  void reject(nlohmann::json value) override { send(settle_call(id_, false, value)); }
  void resolve_json_text(std::string text) override {
    if (text.size() <= limit_) {
      send(settle_call_json_text(id_, std::move(text)));
      return;
    }
    run_on_main([window = window_, load = load_, id = id_, text = std::move(text)]() mutable {
      if (auto w = window.lock()) w->settle_by_fetch(load, id, std::move(text));
    });
  }

 private:
  void send(PageCall call) {
    run_on_main([window = window_, load = load_, call = std::move(call)] {
      if (auto w = window.lock()) w->settle(load, call);
    });
  }
  std::weak_ptr<WebWindow> window_;
  uint64_t load_;
  uint64_t id_;
  size_t limit_;
};

WebWindow* self_of(gpointer data) { return static_cast<WebWindow*>(data); }

void destroyed_cb(GtkWidget*, gpointer data) { self_of(data)->on_destroyed(); }

void message_cb(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  g_autofree char* text = jsc_value_to_string(value);
  self_of(data)->on_script_message(text);
}

void load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) self_of(data)->on_load_committed();
}

gboolean decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  return self_of(data)->on_decide_policy(decision, type) ? TRUE : FALSE;
}

void web_process_terminated_cb(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  console::err("❌ The page's web process ended unexpectedly; reloading the page");
  webkit_web_view_reload(view);
}

// A bridge call the page could not run (its bridge threw, or the page is gone) is only logged.
void page_call_done_cb(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value != nullptr) g_object_unref(value);
  if (error == nullptr) return;
  console::err(fmt::format("❌ A bridge call failed in the page: {}", error->message));
  g_error_free(error);
}

GdkRGBA to_gdk(const Rgba& c) {
  return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
}

}  // namespace

WebWindow::WebWindow(WindowHost& host, WebKitWebContext* context, const WindowConfig& config,
                     const Image& icon, size_t script_answer_limit)
    : host_(host),
      context_(context),
      config_(config),
      icon_(icon),
      script_answer_limit_(script_answer_limit) {}

WebWindow::~WebWindow() {
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
    GtkWidget* w = window_;
    window_ = nullptr;
    view_ = nullptr;
    gtk_widget_destroy(w);
  }
}

void WebWindow::open() {
  GtkWindow* win = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  window_ = GTK_WIDGET(win);
  gtk_window_set_title(win, config_.title.c_str());
  gtk_window_set_default_size(win, config_.width, config_.height);
  if (config_.min_width > 0 || config_.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = config_.min_width;
    hints.min_height = config_.min_height;
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(win, config_.resizable);
  gtk_window_set_decorated(win, config_.decorated);
  if (config_.centered) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  if (icon_.width > 0 && icon_.rgba.size() == size_t{icon_.width} * icon_.height * 4) {
    g_autoptr(GBytes) bytes = g_bytes_new(icon_.rgba.data(), icon_.rgba.size());
    g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon_.width),
        static_cast<int>(icon_.height), static_cast<int>(icon_.width * 4));
    gtk_window_set_icon(win, pixbuf);
  }
  // The window's own background shows until the page paints, so no white flash appears.
  g_autoptr(GtkCssProvider) css = gtk_css_provider_new();
  const Rgba& bg = config_.background;
  std::string rule = fmt::format("window {{ background-color: rgba({},{},{},{:.3f}); }}", bg.r,
                                 bg.g, bg.b, bg.a / 255.0);
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_signal_connect(window_, "destroy", G_CALLBACK(destroyed_cb), this);

  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::zarno", G_CALLBACK(message_cb), this);
  webkit_user_content_manager_register_script_message_handler(content, kBridgeHandlerName);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                       "user-content-manager", content, nullptr));
  // The page is a mostly still dashboard. Composited on the GPU path, every small repaint (the
  // caret blinking in a focused field twice a second) composites the whole window again, which
  // costs 5-10 % of a core where GL is rendered in software (no GPU, a virtual machine, Xvfb);
  // painted without compositing it costs next to nothing. A refresh of a busy day costs more
  // composited too: the web process took about twice the CPU over a working hour's refreshes
  // composited (with its layers painted on the GPU path or on the CPU) and on demand, beside
  // painting the window without compositing.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GdkRGBA view_bg = to_gdk(bg);
  webkit_web_view_set_background_color(view_, &view_bg);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(decide_policy_cb), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(load_changed_cb), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(web_process_terminated_cb), nullptr);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  webkit_web_view_load_uri(view_, asset_url(config_.entry_page).c_str());
  if (config_.visible) {
    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
  }
}

Status WebWindow::show() {
  if (window_ == nullptr) return Error{"the window is closed"};
  gtk_widget_show_all(window_);
  gtk_window_deiconify(GTK_WINDOW(window_));
  return ok_status();
}

Status WebWindow::set_focus() {
  if (window_ == nullptr) return Error{"the window is closed"};
  gtk_window_present(GTK_WINDOW(window_));
  if (view_ != nullptr) gtk_widget_grab_focus(GTK_WIDGET(view_));
  return ok_status();
}

void WebWindow::run_script(const PageCall& call) {
  if (view_ == nullptr) return;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  for (const auto& [name, value] : call.args) {
    const std::string key(name);
    GVariant* v = nullptr;
    if (const double* number = std::get_if<double>(&value)) {
      v = g_variant_new_double(*number);
    } else {
      const std::string& text = std::get<std::string>(value);
      if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        v = g_variant_new_string(text.c_str());
      } else {
        v = g_variant_new_take_string(
            g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
      }
    }
    g_variant_builder_add(&args, "{sv}", key.c_str(), v);
  }
  const std::string body(call.body);
  webkit_web_view_call_async_javascript_function(
      view_, body.c_str(), static_cast<gssize>(body.size()), g_variant_builder_end(&args), nullptr,
      nullptr, nullptr, page_call_done_cb, nullptr);
}

void WebWindow::settle(uint64_t load, const PageCall& call) {
  MainLoopWork work("answer script");
  if (load != load_) return;  // the page that made the call is gone
  run_script(call);
}

void WebWindow::settle_by_fetch(uint64_t load, uint64_t id, std::string body) {
  MainLoopWork work("answer kept");
  if (load != load_ || view_ == nullptr) return;
  auto token = answers_.keep(load, std::move(body), AnswerStore::Clock::now());
  if (!token) {
    run_script(settle_call(id, false, nlohmann::json(token.error())));
    return;
  }
  run_script(fetch_answer_call(id, answer_url(*token)));
}

std::optional<std::string> WebWindow::take_answer(const WebKitWebView* view, std::string_view uri) {
  if (view_ == nullptr || view != view_) return std::nullopt;
  const char* page = webkit_web_view_get_uri(view_);
  auto token = answer_token(uri);
  if (page == nullptr || !is_app_uri(page) || !token) return std::nullopt;
  return answers_.take(*token, load_);
}

void WebWindow::on_destroyed() {
  answers_.clear();
  window_ = nullptr;
  view_ = nullptr;
  host_.window_closed(config_.label);  // may destroy this object: nothing may follow
}

void WebWindow::on_load_committed() {
  ++load_;
  answers_.drop_other_loads(load_);
}

void WebWindow::on_script_message(const std::string& message) {
  MainLoopWork work("page call");
  // Only the page of the program's own origin in the main frame may call: the view's address
  // is the main frame's, and no frame of another origin can load (see on_decide_policy).
  const char* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
  if (uri == nullptr || !is_app_uri(uri)) return;
  auto call = parse_bridge_message(message);
  if (!call) {
    console::err("❌ Ignored a malformed command message from the page");
    return;
  }
  platform::Reply reply(
      std::make_shared<PageReply>(weak_from_this(), load_, call->id, script_answer_limit_));
  if (call->refusal) {
    reply.reject(std::move(*call->refusal));
    return;
  }
  platform::InvokeRequest request;
  request.command = std::move(call->cmd);
  request.body = std::move(call->args);
  request.shell = &host_.app();
  request.reply = std::move(reply);
  MainLoopWork handing("command handed on");
  host_.handle_invoke(std::move(request));
}

bool WebWindow::on_decide_policy(void* decision_ptr, int type_value) {
  auto* decision = static_cast<WebKitPolicyDecision*>(decision_ptr);
  auto type = static_cast<WebKitPolicyDecisionType>(type_value);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_mime_type_supported(response)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);  // no downloads
    }
    return true;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri != nullptr ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(target)) {
    webkit_policy_decision_use(decision);
    return true;
  }
  if (host_.may_open_links(config_.label) && is_browser_link(target)) (void)host_.open_link(target);
  webkit_policy_decision_ignore(decision);
  return true;
}

}  // namespace zarno::shell
