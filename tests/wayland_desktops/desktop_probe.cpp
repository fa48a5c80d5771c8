// Asks the session's chosen sources a question and prints the answer, for the session tests that
// run a real compositor: `desktop_probe window | idle | watch SECONDS | shot FILE.png | capture |
// install-extension`. Two more serve the whole-program runs: `invoke PORT COMMAND [ARGS]` calls a
// command of the running program through its page (the inspector on PORT) and prints the answer;
// `page PORT EXPRESSION` prints what an expression gives in the running program's page;
// `kwin-input SECONDS` moves KWin's pointer and presses shift twice a second, through KWin's fake
// input (granted by a desktop entry naming the interface for this program).
// `idle-passes SECONDS THRESHOLD` reads the session's idle source every 200 ms beside a watch of
// THRESHOLD seconds on a connection of its own that asks the compositor at each read (a round
// trip), and fails when the two disagree on whether the threshold has passed.
#include <fmt/format.h>
#include <gio/gio.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "ext-idle-notify-v1-client-protocol.h"
#include "fake-input-client-protocol.h"
#include "kde-idle-client-protocol.h"
#include "fixtures/page_inspector.h"
#include "platform/linux/gnome_shell_extension.h"
#include "platform/linux/linux_services.h"
#include "platform/linux/session_sources.h"
#include "platform/linux/wayland_connection.h"
#include "screenshot/image_codec.h"
#include "screenshot/screenshot_capture.h"
#include "util/clock.h"

using namespace zarno;

namespace {

int failed(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

void print_window(const ActiveWindow& window) {
  std::printf("%s|%s|%u\n", window.app_name.c_str(), window.window_title.c_str(),
              window.process_id.value_or(0));
}

// The session's services, built once as start-up does.
const LinuxServices& services() {
  static const LinuxServices made = make_linux_services();
  return made;
}

// The session's sources, chosen once as start-up does.
LinuxDesktopSources& desktop() { return *services().sources; }

std::unique_ptr<ScreenSource> screen_source() { return desktop().make_screen_source(); }

// The page posts the command the way its bridge does and keeps the answer for the next look of
// this invocation only: a later one posts again, even with the same command and arguments.
int invoke(int port, const std::string& command, const std::string& args) {
  const std::string path = testing::inspectable_page_path(port, [] { return true; });
  if (path.empty()) return failed("the page never became inspectable");
  testing::PageInspector page(port, path);
  const nlohmann::json call = {{"id", 930000000},
                               {"cmd", command},
                               {"args", nlohmann::json::parse(args.empty() ? "{}" : args)}};
  const std::string post = R"JS((() => {
      const bridge = window.__zarnoBridge;
      if (!bridge || !window.webkit) return 'no bridge';
      if (window.__probeCall !== KEY) {
        window.__probeCall = KEY;
        window.__probeAnswer = 'pending';
        if (!window.__probeSettle) {
          window.__probeSettle = bridge.settle.bind(bridge);
          bridge.settle = (id, ok, value) => {
            if (id !== 930000000) return window.__probeSettle(id, ok, value);
            window.__probeAnswer = JSON.stringify({ ok, value });
          };
        }
        window.webkit.messageHandlers.zarno.postMessage(CALL);
      }
      return window.__probeAnswer;
    })())JS";
  std::string expression = post;
  const std::string quoted = nlohmann::json(call.dump()).dump();
  for (size_t at; (at = expression.find("CALL")) != std::string::npos;)
    expression.replace(at, 4, quoted);
  const std::string key = nlohmann::json(fmt::format(
      "{}/{}", getpid(), std::chrono::steady_clock::now().time_since_epoch().count())).dump();
  for (size_t at; (at = expression.find("KEY")) != std::string::npos;) expression.replace(at, 3, key);
  for (int i = 0; i < 600; ++i) {
    auto value = page.evaluate(expression);
    if (value && value->is_string() && *value != "no bridge" && *value != "pending") {
      const auto answer = nlohmann::json::parse(value->get<std::string>());
      std::printf("%s\n", answer.value("value", nlohmann::json()).dump().c_str());
      return answer.value("ok", false) ? 0 : 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return failed("no answer from the program");
}

// Evaluates `expression` in the program's page and prints the value as JSON.
int evaluate(int port, const std::string& expression) {
  const std::string path = testing::inspectable_page_path(port, [] { return true; });
  if (path.empty()) return failed("the page never became inspectable");
  testing::PageInspector page(port, path);
  auto value = page.evaluate(expression);
  if (!value) return failed("the page did not evaluate the expression");
  std::printf("%s\n", value->dump().c_str());
  return 0;
}

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface,
               uint32_t version) {
  if (std::string_view(interface) == org_kde_kwin_fake_input_interface.name && version >= 4) {
    *static_cast<org_kde_kwin_fake_input**>(data) = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
  }
}
void on_global_remove(void*, wl_registry*, uint32_t) {}
constexpr wl_registry_listener kRegistryListener{&on_global, &on_global_remove};

int kwin_input(int seconds) {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return failed("no Wayland display");
  org_kde_kwin_fake_input* input = nullptr;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &input);
  wl_display_roundtrip(display);
  if (input == nullptr) return failed("KWin offers no fake input to this program");
  org_kde_kwin_fake_input_authenticate(input, "desktop_probe", "session tests");
  constexpr uint32_t kLeftShift = 42;
  for (int i = 0; i < seconds * 2; ++i) {
    const int step = i % 2 == 0 ? 1 : -1;
    org_kde_kwin_fake_input_pointer_motion(input, wl_fixed_from_int(step), wl_fixed_from_int(0));
    org_kde_kwin_fake_input_keyboard_key(input, kLeftShift, 1);
    org_kde_kwin_fake_input_keyboard_key(input, kLeftShift, 0);
    if (wl_display_roundtrip(display) < 0) return failed("KWin closed the connection");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  org_kde_kwin_fake_input_destroy(input);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return 0;
}

// One idle watch of `threshold_ms`, read the way that cannot miss a notice: a round trip with the
// compositor before each answer. On GNOME, whose Mutter offers no Wayland idle protocol, each
// answer asks the idle monitor for the idle time.
class AskingIdleWatch {
 public:
  ~AskingIdleWatch() {
    if (bus_ != nullptr) g_object_unref(bus_);
  }
  bool open(uint32_t threshold_ms) {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    if (desktop != nullptr && std::string(desktop).find("GNOME") != std::string::npos) {
      threshold_ms_ = threshold_ms;
      bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
      return bus_ != nullptr && idle().has_value();
    }
    auto opened = WaylandConnection::open("");
    if (!opened) return false;
    connection_ = std::move(*opened);
    seat_ = static_cast<wl_seat*>(connection_->bind(wl_seat_interface, 1));
    if (seat_ == nullptr) return false;
    // The same protocol as the program's source: ext-idle-notify where offered.
    ext_ = static_cast<ext_idle_notifier_v1*>(connection_->bind(ext_idle_notifier_v1_interface, 1));
    if (ext_ != nullptr) {
      static constexpr ext_idle_notification_v1_listener listener{
          [](void* data, ext_idle_notification_v1*) { *static_cast<bool*>(data) = true; },
          [](void* data, ext_idle_notification_v1*) { *static_cast<bool*>(data) = false; }};
      ext_idle_notification_v1_add_listener(
          ext_idle_notifier_v1_get_idle_notification(ext_, threshold_ms, seat_), &listener, &idle_);
    } else {
      kde_ = static_cast<org_kde_kwin_idle*>(connection_->bind(org_kde_kwin_idle_interface, 1));
      if (kde_ == nullptr) return false;
      static constexpr org_kde_kwin_idle_timeout_listener listener{
          [](void* data, org_kde_kwin_idle_timeout*) { *static_cast<bool*>(data) = true; },
          [](void* data, org_kde_kwin_idle_timeout*) { *static_cast<bool*>(data) = false; }};
      org_kde_kwin_idle_timeout_add_listener(
          org_kde_kwin_idle_get_idle_timeout(kde_, seat_, threshold_ms), &listener, &idle_);
    }
    return connection_->roundtrip().ok();
  }
  std::optional<bool> idle() {
    if (bus_ != nullptr) {
      GVariant* reply = g_dbus_connection_call_sync(
          bus_, "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
          "org.gnome.Mutter.IdleMonitor", "GetIdletime", nullptr, G_VARIANT_TYPE("(t)"),
          G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
      if (reply == nullptr) return std::nullopt;
      guint64 ms = 0;
      g_variant_get(reply, "(t)", &ms);
      g_variant_unref(reply);
      return ms >= threshold_ms_;
    }
    if (!connection_->roundtrip()) return std::nullopt;
    return idle_;
  }

 private:
  GDBusConnection* bus_ = nullptr;
  uint32_t threshold_ms_ = 0;
  std::unique_ptr<WaylandConnection> connection_;
  wl_seat* seat_ = nullptr;
  ext_idle_notifier_v1* ext_ = nullptr;
  org_kde_kwin_idle* kde_ = nullptr;
  bool idle_ = false;
};

constexpr uint64_t kNoticeLatencyMs = 100;

int idle_passes(int seconds, int threshold) {
  auto sources = desktop().current();
  if (!sources->idle) return failed("no idle source");
  auto source = sources->idle->make();
  const auto threshold_ms = static_cast<uint64_t>(threshold) * 1000;
  AskingIdleWatch asking;
  if (!asking.open(static_cast<uint32_t>(threshold_ms))) return failed("no idle watch of its own");
  int passes = 0, starts = 0, ends = 0, differing = 0;
  bool was_idle = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    // A notice may arrive between the two asks; the source must agree with one side of it.
    const auto before = asking.idle();
    auto idle_ms = source->idle_milliseconds();
    const auto after = asking.idle();
    if (!before || !after) return failed("the compositor did not answer");
    if (!idle_ms) return failed(idle_ms.error());
    const bool idle = *idle_ms >= threshold_ms;
    // The source reckons idle time from the last notice it has (a shorter watch of its own), the
    // compositor fires this watch on its own timer: within a few event deliveries of the
    // threshold either answer is right. A missed notice reads far beyond it.
    const bool at_threshold = *idle_ms + kNoticeLatencyMs >= threshold_ms &&
                              *idle_ms <= threshold_ms + kNoticeLatencyMs;
    if (idle != *before && idle != *after && !at_threshold) {
      ++differing;
      std::printf("pass %d: %llu ms, asked: %d then %d\n", passes,
                  static_cast<unsigned long long>(*idle_ms), *before, *after);
    }
    if (idle && !was_idle) ++starts;
    if (!idle && was_idle) ++ends;
    was_idle = idle;
    ++passes;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::printf("%d passes, idle started %d, ended %d, differing %d\n", passes, starts, ends,
              differing);
  return differing == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string what = argv[1];
  if (what == "install-extension") {
    auto installed = install_and_enable_gnome_extension(*services().os.folders);
    if (!installed) return failed(installed.error());
    std::printf("%s\n", *installed ? "running" : "at next log-in");
    return 0;
  }
  if (what == "invoke" && (argc == 4 || argc == 5))
    return invoke(std::atoi(argv[2]), argv[3], argc == 5 ? argv[4] : "");
  if (what == "page" && argc == 4) return evaluate(std::atoi(argv[2]), argv[3]);
  if (what == "kwin-input" && argc == 3) return kwin_input(std::atoi(argv[2]));
  if (what == "idle-passes" && argc == 4) return idle_passes(std::atoi(argv[2]), std::atoi(argv[3]));
  auto tracker = desktop().make_tracker();
  if (what == "window") {
    auto window = tracker->get_active_window();
    if (!window) return failed(window.error());
    print_window(*window);
    return 0;
  }
  if (what == "idle") {
    auto idle = tracker->get_idle_seconds();
    if (!idle) return failed(idle.error());
    if (auto missing = tracker->missing_idle_source()) return failed(*missing);
    std::printf("%llu\n", static_cast<unsigned long long>(*idle));
    return 0;
  }
  if (what == "watch" && argc == 3) {
    // One line a second, for as many seconds as asked.
    for (int i = 0; i < std::atoi(argv[2]); ++i) {
      auto window = tracker->get_active_window();
      if (window) {
        print_window(*window);
      } else {
        std::printf("error|%s\n", window.error().c_str());
      }
      std::fflush(stdout);
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return 0;
  }
  if (what == "shot" && argc == 3) {
    auto screens = screen_source();
    if (!screens) return failed("no capture source");
    auto listed = screens->list_screens();
    if (!listed || listed->empty()) return failed("no screens");
    auto image = screens->capture(listed->front());
    if (!image) return failed(image.error());
    auto png = encode_png(*image);
    if (!png) return failed(png.error());
    std::ofstream(argv[2], std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()),
               static_cast<std::streamsize>(png->size()));
    std::printf("%ux%u\n", image->width, image->height);
    return 0;
  }
  if (what == "capture") {
    // The screenshot step as the screenshot task takes it, with the names of the window in
    // front: the privacy rules decide on them.
    auto screens = screen_source();
    if (!screens) return failed("no capture source");
    auto window = tracker->get_active_window();
    if (!window) return failed(window.error());
    ScreenshotCapture capture;
    auto shot = capture.capture_screenshot(window->window_title, window->app_name, *screens,
                                           *real_clock());
    if (!shot) {
      std::printf("%s\n", shot.error().c_str());
      return 0;
    }
    std::printf("captured %s|%s %llu bytes\n", shot->app_name.c_str(),
                shot->window_title.c_str(), static_cast<unsigned long long>(shot->file_size));
    return 0;
  }
  return 2;
}
