#include "shell/gtk_app.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "shell/asset_scheme.h"
#include "shell/bridge_protocol.h"
#include "shell/link_policy.h"
#include "shell/main_loop_trace.h"
#include "shell/main_thread.h"
#include "shell/tray_indicator.h"
#include "shell/web_window.h"
#include "util/console.h"

namespace zarno::shell {
namespace {

// Finishes `request` with `answer`; its body becomes a stream that WebKit reads in pieces.
void finish_request(WebKitURISchemeRequest* request, AssetResponse answer) {
  auto* body = new std::string(std::move(answer.body));
  const auto size = static_cast<gint64>(body->size());
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, size);
  if (answer.status == 200) {
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  } else {
    webkit_uri_scheme_response_set_status(response, 404, "Not Found");
    webkit_uri_scheme_response_set_content_type(response, "text/plain");
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
}

constexpr double kWebMemoryPollSeconds = 180;

void scheme_request_cb(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<GtkApp*>(data)->serve_scheme_request(request);
}

class UnregisteredAutostart : public Autostart {
 public:
  Result<bool> is_enabled() override { return Error{kText}; }
  Status enable() override { return Error{kText}; }
  Status disable() override { return Error{kText}; }

 private:
  static constexpr const char* kText = "the start-at-login facility is not registered";
};

}  // namespace

GtkApp::GtkApp(AppContext context, InvokeHandler invoke, std::unique_ptr<Autostart> autostart,
               bool link_opener, std::shared_ptr<const platform::Folders> folders)
    : context_(std::move(context)),
      folders_(std::move(folders)),
      invoke_(std::move(invoke)),
      autostart_(autostart ? std::move(autostart) : std::make_unique<UnregisteredAutostart>()),
      link_opener_(link_opener) {
  // Page data (local storage) lives in the program's own folders, apart from everything else
  // (GLib's folders where the user's cannot be told).
  const std::string data_dir = fmt::format(
      "{}/{}", folders_->data_home().value_or(g_get_user_data_dir()).string(),
      context_.identifier);
  const std::string cache_dir = fmt::format(
      "{}/{}", folders_->cache_home().value_or(g_get_user_cache_dir()).string(),
      context_.identifier);
  g_autoptr(WebKitWebsiteDataManager) data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  // The web process measures its own memory (a read of its /proc smaps, 50-100 ms of CPU for a
  // page of this size) every 30 s by default: a quarter of what an idle dashboard may cost. A
  // mostly still page grows slowly, so every few minutes is soon enough.
  g_autoptr(WebKitMemoryPressureSettings) memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, kWebMemoryPollSeconds);
  web_context_ =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                      "memory-pressure-settings", memory, nullptr));
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  std::string scheme(kAssetScheme);
  webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), scheme_request_cb, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

GtkApp::~GtkApp() {
  tray_.reset();
  windows_.clear();
  if (web_context_ != nullptr) g_object_unref(web_context_);
}

Status GtkApp::create_windows() {
  for (const WindowConfig& config : context_.windows) {
    auto window =
        std::make_shared<WebWindow>(static_cast<WindowHost&>(*this), web_context_, config,
                                    context_.default_window_icon, context_.script_answer_limit);
    windows_[config.label] = window;
    window->open();
  }
  return ok_status();
}

void GtkApp::serve_scheme_request(WebKitURISchemeRequest* request) {
  MainLoopWork work("scheme request");
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!answer_token(uri)) {
    finish_request(request, serve_asset_request(context_, uri));
    return;
  }
  AssetResponse answer;
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  for (auto& [label, window] : windows_) {
    auto body = window->take_answer(view, uri);
    if (!body) continue;
    answer.status = 200;
    answer.content_type = "application/json; charset=utf-8";
    answer.body = std::move(*body);
    answer.headers.emplace_back("Cache-Control", "no-store");
    break;
  }
  finish_request(request, std::move(answer));
}

Result<MenuItem> GtkApp::create_menu_item(std::string id, std::string label, bool enabled) {
  return MenuItem{std::move(id), std::move(label), enabled};
}

Result<Menu> GtkApp::create_menu(std::vector<MenuItem> items) { return Menu{std::move(items)}; }

Status GtkApp::build_tray(TrayIconSpec spec) {
  auto tray = TrayIndicator::create(*this, std::move(spec), context_.identifier, *folders_);
  if (!tray) return Error{tray.error()};
  tray_ = std::move(tray).value();
  return ok_status();
}

std::shared_ptr<Window> GtkApp::get_window(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return nullptr;
  return it->second;
}

Status GtkApp::emit(std::string_view event, const nlohmann::json& payload) {
  PageCall call = emit_call(event, payload);
  run_on_main([this, call = std::move(call)] {
    MainLoopWork work("event script");
    for (auto& [label, window] : windows_) window->run_script(call);
  });
  return ok_status();
}

Status GtkApp::open_link(std::string_view url) {
  if (!link_opener_) return Error{"opening links is not enabled"};
  if (!is_browser_link(url)) return Error{"Only http and https links can be opened"};
  run_on_main([target = std::string(url)] {
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri(target.c_str(), nullptr, &error))
      console::err(fmt::format("❌ Failed to open link: {}", error->message));
  });
  return ok_status();
}

bool GtkApp::may_open_links(std::string_view label) const {
  const auto& windows = context_.capability.link_windows;
  return link_opener_ && std::find(windows.begin(), windows.end(), label) != windows.end();
}

Autostart& GtkApp::autostart() { return *autostart_; }

void GtkApp::exit(int code) {
  // One end per process. Threads that lose the display at the same moment all end here; the ones
  // after the first wait for its _exit instead of ending the process in the middle of its
  // clean-up (the tray's folder was left behind that way).
  static std::mutex ending;
  ending.lock();
  if (tray_) tray_->remove_icon_files();
  std::fflush(nullptr);
  _exit(code);
}

void GtkApp::quit() {
  // From the loop, never at once: gtk_main_quit outside a running loop does nothing.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer) {
        if (gtk_main_level() > 0) gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

std::string command_not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

void GtkApp::handle_invoke(platform::InvokeRequest request) {
  platform::Reply reply = request.reply;
  std::string name = request.command;
  // The shell has no plug-ins of its own: such names, like unknown ones, are not found.
  bool taken = !name.starts_with("plugin:") && invoke_ && invoke_(std::move(request));
  if (!taken) reply.reject(command_not_found_text(name));
}

void GtkApp::window_closed(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  auto keep = it->second;  // outlives this call
  windows_.erase(it);
  if (windows_.empty()) gtk_main_quit();
  // Released from the loop, once the destroy handler that called us has returned.
  run_on_main_later([keep] {});
}

}  // namespace zarno::shell
