#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/child_process.h"
#include "fixtures/eventually.h"
#include "fixtures/private_x_server.h"
#include "platform/linux/x11_window_source.h"

// Last: Xlib's macros (Status, None, Bool) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace zarno {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::run_and_read;

using testing::eventually;

// A display connection of the test itself, to make windows and set root properties.
class TestDisplay {
 public:
  explicit TestDisplay(const char* name = nullptr) : display_(XOpenDisplay(name)) {}
  ~TestDisplay() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Display* get() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }
  Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

  Window make_window() {
    const Window w = XCreateSimpleWindow(display_, root(), 0, 0, 100, 100, 0, 0, 0);
    XSync(display_, False);
    return w;
  }
  void set_property(Window w, const char* name, Atom type, const std::string& bytes) {
    XChangeProperty(display_, w, atom(name), type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
    XSync(display_, False);
  }
  void set_active(Window w) {
    long value = static_cast<long>(w);
    XChangeProperty(display_, root(), atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
    XSync(display_, False);
  }
  void clear_active() {
    XDeleteProperty(display_, root(), atom("_NET_ACTIVE_WINDOW"));
    XSync(display_, False);
  }
  // The window the server names as the foreground one (0 when none).
  Window active_window() {
    const auto ids = window_list(root(), "_NET_ACTIVE_WINDOW");
    return ids.empty() ? 0 : ids.front();
  }
  // Whether the window manager has taken `w` in: listed among its clients and shown on screen.
  // Before that it ignores requests to activate the window.
  bool managed(Window w) {
    const auto clients = window_list(root(), "_NET_CLIENT_LIST");
    if (std::find(clients.begin(), clients.end(), w) == clients.end()) return false;
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, w, &attributes) != 0 &&
           attributes.map_state == IsViewable;
  }
  // Root properties a window manager of an earlier test may have left behind.
  void forget_window_manager() {
    for (const char* name : {"_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST", "_NET_ACTIVE_WINDOW"})
      XDeleteProperty(display_, root(), atom(name));
    XSync(display_, False);
  }
  bool wm_running() {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display_, root(), atom("_NET_SUPPORTING_WM_CHECK"), 0, 1, False,
                       AnyPropertyType, &type, &format, &items, &after, &data);
    if (data != nullptr) XFree(data);
    return type != 0;
  }

 private:
  std::vector<Window> window_list(Window w, const char* property) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Window> ids;
    if (XGetWindowProperty(display_, w, atom(property), 0, 1024, False, XA_WINDOW, &type, &format,
                           &items, &after, &data) == Success &&
        data != nullptr && format == 32) {
      const auto* values = reinterpret_cast<const unsigned long*>(data);
      ids.assign(values, values + items);
    }
    if (data != nullptr) XFree(data);
    return ids;
  }

  Display* display_;
};

// The foreground window's id as the server sees it, through xdotool.
std::string xdotool_active_name() {
  std::string name = run_and_read({"xdotool", "getactivewindow", "getwindowname"});
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

std::string window_id_of(const std::string& title) {
  std::string id = run_and_read({"xdotool", "search", "--sync", "--name", "^" + title + "$"});
  return id.substr(0, id.find('\n'));
}

class X11TrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (display_.get() == nullptr) GTEST_SKIP() << "no X display";
  }
  TestDisplay display_;
};

TEST_F(X11TrackerTest, FollowsFocusBetweenTwoXtermsWithTitleProcessAndIdle) {
  display_.forget_window_manager();
  ChildProcess wm({"openbox", "--sm-disable"});
  ASSERT_TRUE(eventually([&] { return display_.wm_running(); }, 30s)) << "openbox did not start";
  ChildProcess first({"xterm", "-T", "zarno first window", "-e", "sleep", "600"});
  ChildProcess second({"xterm", "-T", "zarno second window", "-e", "sleep", "600"});
  const std::string first_id = window_id_of("zarno first window");
  const std::string second_id = window_id_of("zarno second window");
  ASSERT_FALSE(first_id.empty());
  ASSERT_FALSE(second_id.empty());
  // xterm names its window before mapping it, and the window manager focuses each new window as
  // it takes it in: both must be managed before focus is moved, or a late one steals it.
  for (const std::string& id : {first_id, second_id})
    ASSERT_TRUE(eventually([&] { return display_.managed(std::stoul(id)); }, 30s))
        << "window " << id << " never managed";

  auto tracker = make_x11_tracker("", nullptr);
  EXPECT_EQ(tracker->platform_name(), "Linux");
  for (const auto& [id, title, pid] : {std::tuple{first_id, "zarno first window", first.pid()},
                                       std::tuple{second_id, "zarno second window", second.pid()},
                                       std::tuple{first_id, "zarno first window", first.pid()}}) {
    // A request the window manager drops (busy, or still settling the window) is sent again.
    const Window window_id = std::stoul(id);
    ASSERT_TRUE(eventually(
        [&] {
          run_and_read({"xdotool", "windowactivate", id});
          return eventually([&] { return display_.active_window() == window_id; }, 1s);
        },
        30s))
        << title << " never became active";
    ASSERT_EQ(xdotool_active_name(), title);
    auto window = tracker->get_active_window();
    ASSERT_TRUE(window.ok()) << window.error();
    EXPECT_EQ(window->window_title, title);
    EXPECT_EQ(window->app_name, "xterm");
    EXPECT_EQ(window->process_id, static_cast<uint32_t>(pid));
  }

  // Input resets the idle time; without input it grows.
  run_and_read({"xdotool", "mousemove", "100", "100"});
  auto fresh = tracker->get_idle_seconds();
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  EXPECT_EQ(*fresh, 0u);
  EXPECT_TRUE(*tracker->is_user_active());
  std::this_thread::sleep_for(1100ms);
  EXPECT_GE(*tracker->get_idle_seconds(), 1u);
  EXPECT_FALSE(*tracker->is_user_active_with_threshold(1));
  run_and_read({"xdotool", "mousemove", "200", "200"});
  EXPECT_TRUE(*tracker->is_user_active_with_threshold(1));

  // The focused program goes away: every later call still answers.
  second.stop();
  first.stop();
  ASSERT_TRUE(eventually([&] {
    auto w = tracker->get_active_window();
    return w.ok() && w->app_name.empty() && w->window_title.empty();
  })) << "a window still in front after the last one closed";
}

TEST_F(X11TrackerTest, WindowThatVanishesIsNoWindowAndNothingDies) {
  auto tracker = make_x11_tracker("", nullptr);
  const Window w = display_.make_window();
  display_.set_property(w, "_NET_WM_NAME", display_.atom("UTF8_STRING"), "short-lived");
  display_.set_active(w);
  auto seen = tracker->get_active_window();
  ASSERT_TRUE(seen.ok()) << seen.error();
  EXPECT_EQ(seen->window_title, "short-lived");
  // The window is ours, so the server names this test program as its owner.
  EXPECT_EQ(seen->process_id, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(seen->app_name, "zarno_x11_tests");

  // Destroyed while the root still names it (as a window manager does when nothing else takes
  // the focus): no window in front; every call answers.
  XDestroyWindow(display_.get(), w);
  XSync(display_.get(), False);
  for (int i = 0; i < 3; ++i) {
    auto gone = tracker->get_active_window();
    ASSERT_TRUE(gone.ok()) << gone.error();
    EXPECT_EQ(*gone, ActiveWindow{});
  }
  const Window next = display_.make_window();
  display_.set_property(next, "WM_NAME", XA_STRING, "caf\xE9");
  display_.set_active(next);
  auto after = tracker->get_active_window();
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_EQ(after->window_title, "caf\xC3\xA9");  // Latin-1 WM_NAME decoded to UTF-8
  XDestroyWindow(display_.get(), next);
  display_.clear_active();
}

// The tracker keeps what it read while the server tells of no change: every change that can alter
// the answer (the active window, its titles, the window gone) shows at the very next call, by
// either entry point, and changes to a window no longer in front do not.
TEST_F(X11TrackerTest, KeptWindowFollowsEveryChangeThatNamesIt) {
  auto tracker = make_x11_tracker("", nullptr);
  const Atom utf8 = display_.atom("UTF8_STRING");
  const Window a = display_.make_window();
  const Window b = display_.make_window();
  display_.set_property(a, "_NET_WM_NAME", utf8, "a1");
  display_.set_property(b, "WM_NAME", XA_STRING, "b1");
  struct Step {
    const char* what;
    std::function<void()> change;
    std::string title;  // "" with an empty app name: no window
  };
  const std::vector<Step> steps{
      {"a in front", [&] { display_.set_active(a); }, "a1"},
      {"nothing changed", [] {}, "a1"},
      {"a retitled", [&] { display_.set_property(a, "_NET_WM_NAME", utf8, "a2"); }, "a2"},
      {"b in front", [&] { display_.set_active(b); }, "b1"},
      {"a retitled behind", [&] { display_.set_property(a, "_NET_WM_NAME", utf8, "a3"); }, "b1"},
      {"b's WM_NAME", [&] { display_.set_property(b, "WM_NAME", XA_STRING, "b2"); }, "b2"},
      {"b gains _NET_WM_NAME", [&] { display_.set_property(b, "_NET_WM_NAME", utf8, "b3"); },
       "b3"},
      {"b loses it", [&] {
         XDeleteProperty(display_.get(), b, display_.atom("_NET_WM_NAME"));
         XSync(display_.get(), False);
       },
       "b2"},
      {"a in front again", [&] { display_.set_active(a); }, "a3"},
      {"the desktop", [&] { display_.set_active(0); }, ""},
      {"a back", [&] { display_.set_active(a); }, "a3"},
      {"a destroyed in front", [&] {
         XDestroyWindow(display_.get(), a);
         XSync(display_.get(), False);
       },
       ""},
      {"b in front", [&] { display_.set_active(b); }, "b2"},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    steps[i].change();
    // Alternate the entry points: both keep and refresh the same window.
    auto window = i % 2 ? tracker->get_active_window() : tracker->read_pass(300).window;
    ASSERT_TRUE(window.ok()) << steps[i].what << ": " << window.error();
    EXPECT_EQ(window->window_title, steps[i].title) << steps[i].what;
    EXPECT_EQ(window->app_name.empty(), steps[i].title.empty()) << steps[i].what;
  }
  // The pass's idle answer is the one the idle operations give.
  run_and_read({"xdotool", "mousemove", "10", "10"});
  auto pass = tracker->read_pass(1);
  ASSERT_TRUE(pass.active.ok()) << pass.active.error();
  EXPECT_TRUE(*pass.active);
  std::this_thread::sleep_for(1100ms);
  pass = tracker->read_pass(1);
  ASSERT_TRUE(pass.active.ok());
  EXPECT_FALSE(*pass.active);
  EXPECT_FALSE(*tracker->is_user_active_with_threshold(1));
  // Input again: the passes are active again, and idle once more after the next pause.
  run_and_read({"xdotool", "mousemove", "20", "20"});
  EXPECT_TRUE(eventually(
      [&] {
        auto again = tracker->read_pass(1);
        return again.active.ok() && *again.active;
      },
      1s));
  std::this_thread::sleep_for(2100ms);
  pass = tracker->read_pass(2);
  ASSERT_TRUE(pass.active.ok());
  EXPECT_FALSE(*pass.active);
  XDestroyWindow(display_.get(), b);
  display_.clear_active();
}

// The pair on one connection reads the idle time in the window's round trip, once; a window
// source alone (Xwayland's) reads none, so the tracker asks its idle source.
TEST_F(X11TrackerTest, ThePairReadsTheIdleTimeWithTheWindowOnce) {
  X11Sources pair = make_x11_sources("");
  const Window w = display_.make_window();
  display_.set_active(w);
  ASSERT_TRUE(pair.window->active_window().ok());
  auto idle = pair.window->idle_in_same_read();
  ASSERT_TRUE(idle.has_value());
  ASSERT_TRUE(idle->ok()) << idle->error();
  EXPECT_FALSE(pair.window->idle_in_same_read().has_value()) << "taken once";
  auto later = pair.idle->idle_milliseconds();
  ASSERT_TRUE(later.ok()) << later.error();
  EXPECT_GE(*later + 50, **idle);

  X11WindowSource alone;
  ASSERT_TRUE(alone.active_window().ok());
  EXPECT_FALSE(alone.idle_in_same_read().has_value());
  XDestroyWindow(display_.get(), w);
  display_.clear_active();
}

TEST_F(X11TrackerTest, TitlesAreValidUtf8CutTo511Units) {
  auto tracker = make_x11_tracker("", nullptr);
  const Window w = display_.make_window();
  display_.set_active(w);
  struct Case {
    std::string net_wm_name;
    std::string expected;
  };
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  const Case cases[] = {
      {std::string(600, 'a'), std::string(511, 'a')},
      {std::string(510, 'a') + emoji + "tail", std::string(510, 'a') + "\xEF\xBF\xBD"},
      {std::string(509, 'a') + emoji + "tail", std::string(509, 'a') + emoji},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      {"", ""},
  };
  for (const Case& c : cases) {
    display_.set_property(w, "_NET_WM_NAME", display_.atom("UTF8_STRING"), c.net_wm_name);
    auto window = tracker->get_active_window();
    ASSERT_TRUE(window.ok()) << window.error();
    EXPECT_EQ(window->window_title, c.expected);
  }
  XDestroyWindow(display_.get(), w);
  display_.clear_active();
}

TEST_F(X11TrackerTest, NoWindowLockScreenAndFocusWithoutWindowManager) {
  bool locked = false;
  auto tracker = make_x11_tracker("", [&] { return locked; });
  display_.set_active(0);  // the desktop itself has the focus
  auto desktop = tracker->get_active_window();
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  EXPECT_EQ(*desktop, ActiveWindow{});

  locked = true;
  auto lock = tracker->get_active_window();
  ASSERT_TRUE(lock.ok());
  EXPECT_EQ(lock->app_name, "lockapp.exe");
  EXPECT_EQ(lock->window_title, "Lock screen");
  locked = false;

  // No _NET_ACTIVE_WINDOW at all: the window with the input focus.
  display_.clear_active();
  const Window w = display_.make_window();
  display_.set_property(w, "WM_NAME", XA_STRING, "focused by hand");
  XMapWindow(display_.get(), w);
  XSync(display_.get(), False);
  ASSERT_TRUE(eventually([&] {
    XSetInputFocus(display_.get(), w, RevertToPointerRoot, CurrentTime);
    XSync(display_.get(), False);
    auto focused = tracker->get_active_window();
    return focused.ok() && focused->window_title == "focused by hand";
  }));
  XDestroyWindow(display_.get(), w);
  XSync(display_.get(), False);
}

TEST(X11TrackerServer, LostServerFailsCallsAndTheTrackerReconnects) {
  // A private server, so killing it touches no other test.
  std::string name;
  auto server = testing::start_private_x_server(name);
  if (!server) GTEST_SKIP() << "cannot start Xvfb";

  auto tracker = make_x11_tracker(name, nullptr);
  auto before = tracker->get_active_window();
  ASSERT_TRUE(before.ok()) << before.error();
  EXPECT_EQ(before->app_name, "");  // nothing has the focus on a bare server
  ASSERT_TRUE(tracker->get_idle_seconds().ok());

  server.reset();
  auto lost = tracker->get_active_window();
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error(), "Lost connection to X display " + name);
  auto again = tracker->get_active_window();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "Cannot open X display " + name);
  EXPECT_EQ(tracker->get_idle_seconds().error(), "Failed to get last input info");

  server = testing::restart_private_x_server(name);
  ASSERT_TRUE(server);
  auto back = tracker->get_active_window();
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_TRUE(tracker->get_idle_seconds().ok());
}

TEST(X11TrackerServer, WithoutTheScreensaverExtensionIdleIsUnknownAndCountsAsActive) {
  std::string name;
  auto server =
      testing::start_private_x_server(name, "640x480x24", {"-extension", "MIT-SCREEN-SAVER"});
  if (!server) GTEST_SKIP() << "cannot start Xvfb";
  auto tracker = make_x11_tracker(name, nullptr);
  EXPECT_EQ(tracker->missing_idle_source(),
            "the X display " + name + " has no MIT-SCREEN-SAVER extension");
  EXPECT_EQ(tracker->get_idle_seconds().value_or(99), 0u);
  EXPECT_TRUE(tracker->is_user_active_with_threshold(300).value_or(false));
  EXPECT_TRUE(tracker->is_user_active().value_or(false));

  std::string full;
  auto with_extension = testing::start_private_x_server(full);
  ASSERT_TRUE(with_extension);
  EXPECT_EQ(make_x11_tracker(full, nullptr)->missing_idle_source(), std::nullopt);
}

std::vector<std::string> titles(const std::vector<ActiveWindow>& windows) {
  std::vector<std::string> out;
  for (const ActiveWindow& w : windows) out.push_back(w.window_title);
  return out;
}

// Two monitors side by side on one X screen: the capture is of the monitor holding the active
// window, and every window shown on it past the ones above counts as visible there.
TEST(X11TrackerServer, TheScreenInFrontAndTheWindowsShownOnIt) {
  std::string name;
  auto server = testing::start_private_x_server(name, "2560x800x24");
  if (!server) GTEST_SKIP() << "cannot start Xvfb";
  TestDisplay display(name.c_str());
  ASSERT_NE(display.get(), nullptr);
  auto tracker = make_x11_tracker(name, nullptr);

  // One monitor (the server's own): nothing named, the first screen is captured as ever.
  const auto make = [&](int x, int y, unsigned w, unsigned h, const char* title, bool map) {
    const Window window = XCreateSimpleWindow(display.get(), display.root(), x, y, w, h, 0, 0, 0);
    display.set_property(window, "_NET_WM_NAME", display.atom("UTF8_STRING"), title);
    if (map) XMapWindow(display.get(), window);
    XSync(display.get(), False);
    return window;
  };
  // Bottom to top: a secret wholly under the front window, one partly under it, one on the left
  // monitor, the front window, and one never mapped.
  make(1500, 200, 300, 200, "deploy.env - editor", true);
  make(2000, 500, 400, 200, "Bank statement", true);
  const Window left = make(100, 100, 600, 400, "left notes", true);
  const Window front = make(1400, 100, 800, 500, "front notes", true);
  make(1300, 50, 100, 100, "api key (unmapped)", false);
  display.set_active(front);

  auto single = tracker->screen_in_front();
  ASSERT_TRUE(single.ok()) << single.error();
  EXPECT_EQ(single->front.window_title, "front notes");
  EXPECT_FALSE(single->screen);
  EXPECT_EQ(titles(single->others), (std::vector<std::string>{"left notes", "Bank statement"}));

  XRRScreenResources* resources = XRRGetScreenResources(display.get(), display.root());
  ASSERT_NE(resources, nullptr);
  for (int i = 0; i < 2; ++i) {
    XRRMonitorInfo* monitor = XRRAllocateMonitor(display.get(), i == 0 ? 1 : 0);
    monitor->name = display.atom(i == 0 ? "LEFT" : "RIGHT");
    monitor->x = i * 1280;
    monitor->width = 1280;
    monitor->height = 800;
    monitor->mwidth = 300;
    monitor->mheight = 200;
    if (i == 0) monitor->outputs[0] = resources->outputs[0];  // the server's own monitor goes
    XRRSetMonitor(display.get(), display.root(), monitor);
    XFree(monitor);
  }
  XRRFreeScreenResources(resources);
  XSync(display.get(), False);

  auto right = tracker->screen_in_front();
  ASSERT_TRUE(right.ok()) << right.error();
  EXPECT_EQ(right->front.window_title, "front notes");
  EXPECT_EQ(right->front.process_id, static_cast<uint32_t>(getpid()));
  ASSERT_TRUE(right->screen);
  EXPECT_EQ(right->screen->name, "RIGHT");
  EXPECT_EQ(right->screen->x, 1280);
  EXPECT_EQ(titles(right->others), std::vector<std::string>{"Bank statement"});

  display.set_active(left);
  auto on_left = tracker->screen_in_front();
  ASSERT_TRUE(on_left.ok()) << on_left.error();
  ASSERT_TRUE(on_left->screen);
  EXPECT_EQ(on_left->screen->name, "LEFT");
  EXPECT_TRUE(on_left->others.empty());

  display.set_active(0);
  auto none = tracker->screen_in_front();
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(none->front, ActiveWindow{});
}

}  // namespace
}  // namespace zarno
