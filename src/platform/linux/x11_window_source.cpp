// Xlib first, then undo the macros that collide with the program's own names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/scrnsaver.h>
#undef Status

#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <optional>

#include "platform/linux/x11_window_source.h"

#include "platform/linux/process_names.h"
#include "platform/linux/session_sources.h"
#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_monitors.h"
#include "platform/linux/x11_screen_view.h"
#include "platform/linux/x11_session.h"
#include "util/utf8.h"

namespace zarno {
namespace {

// Enough bytes for 511 UTF-16 units of any encoding a title property uses (at most 3 bytes per
// unit), read in one request.
constexpr long kTitleLongs = 1024;

constexpr std::array<const char*, kAtomCount> kAtomNames{
    "_NET_ACTIVE_WINDOW", "_NET_WM_NAME", "_NET_WM_PID", "UTF8_STRING", "COMPOUND_TEXT"};

// One property value as Xlib returned it. For format 32 the items are C longs.
struct Property {
  Atom type = 0;  // 0 (None): the window has no such property
  int format = 0;
  unsigned long items = 0;
  std::string bytes;

  unsigned long first_long() const {
    unsigned long value = 0;
    if (format == 32 && items > 0 && bytes.size() >= sizeof value)
      std::memcpy(&value, bytes.data(), sizeof value);
    return value;
  }
};

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

Status X11Session::connect() {
  if (connection && !connection->lost()) return ok_status();
  drop();
  auto opened = X11Connection::open(display_name);
  if (!opened) return std::move(opened).take_error();
  connection = std::move(*opened);
  Display* display = connection->display();
  X11Connection::ErrorTrap trap(*connection);
  XInternAtoms(display, const_cast<char**>(kAtomNames.data()), kAtomCount, False, atoms.data());
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  has_xres = XResQueryExtension(display, &event_base, &error_base) &&
             XResQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 2));
  has_screensaver = XScreenSaverQueryExtension(display, &event_base, &error_base);
  if (has_screensaver) screensaver_info = XScreenSaverAllocInfo();
  std::array<char, 256> host{};
  if (::gethostname(host.data(), host.size() - 1) == 0) host_name = host.data();
  if (trap.error() || connection->lost()) {
    drop();
    return Error{fmt::format("Cannot set up X display {}", display_name)};
  }
  return ok_status();
}

X11WindowSource::X11WindowSource(std::string display_name)
    : X11WindowSource(std::make_shared<X11Session>(std::move(display_name)), false) {}

X11WindowSource::X11WindowSource(std::shared_ptr<X11Session> session, bool reads_idle)
    : session_(std::move(session)), reads_idle_(reads_idle) {}

X11WindowSource::~X11WindowSource() = default;

namespace {

// The property, a Property with type 0 when the window has none, or nothing when the request
// failed (the window is gone, the connection broke).
std::optional<Property> read_property(Display* display, Window window, Atom name, long max_longs,
                                      X11Connection::ErrorTrap& trap) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, window, name, 0, max_longs, False, AnyPropertyType,
                                        &type, &format, &items, &after, &data);
  Property property;
  if (status == Success && !trap.error()) {
    property.type = type;
    property.format = format;
    property.items = items;
    if (data != nullptr && type != 0) {
      const size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
      property.bytes.assign(reinterpret_cast<const char*>(data), items * unit);
    }
  }
  if (data != nullptr) XFree(data);
  if (status != Success || trap.error()) return std::nullopt;
  return property;
}

}  // namespace

Result<ActiveWindow> X11Session::failure() const {
  if (connection->lost()) {
    const char* name = DisplayString(display());
    return Error{fmt::format("Lost connection to X display {}", name != nullptr ? name : "")};
  }
  return ActiveWindow{};
}

Result<Window> X11Session::active_window_id() {
  Display* display = this->display();
  X11Connection::ErrorTrap trap(*connection);
  const auto gone = [&]() -> Result<Window> {
    if (auto lost = failure(); !lost) return std::move(lost).take_error();
    return Window{0};
  };
  auto active = read_property(display, root(), atoms[kNetActiveWindow], 1, trap);
  if (!active) return gone();
  if (active->type == XA_WINDOW) return static_cast<Window>(active->first_long());
  // No EWMH window manager: the client that has the input focus, or its top-level ancestor.
  Window window = 0;
  int revert = 0;
  XGetInputFocus(display, &window, &revert);
  if (trap.error()) return gone();
  if (window == PointerRoot) window = 0;
  while (window != 0 && window != root()) {
    Window top = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &top, &parent, &children, &count) || trap.error())
      return gone();
    if (children != nullptr) XFree(children);
    if (parent == top) break;
    window = parent;
  }
  return window == root() ? Window{0} : window;
}

Result<ActiveWindow> X11Session::describe(Window window) {
  Display* display = this->display();
  X11Connection::ErrorTrap trap(*connection);
  std::string title;
  auto name = read_property(display, window, atoms[kNetWmName], kTitleLongs, trap);
  // Closed since it was named, or earlier while the window manager still names it (some leave
  // _NET_ACTIVE_WINDOW so when nothing else takes the focus): no window.
  if (!name) return failure();
  if (name->type == atoms[kUtf8String] && name->format == 8) {
    title = name->bytes;
  } else {
    auto wm_name = read_property(display, window, XA_WM_NAME, kTitleLongs, trap);
    if (!wm_name) return failure();
    if (wm_name->type == XA_STRING) {
      title = latin1_to_utf8(wm_name->bytes);
    } else if (wm_name->type == atoms[kUtf8String]) {
      title = wm_name->bytes;
    } else if (wm_name->type == atoms[kCompoundText] && wm_name->format == 8) {
      XTextProperty text{reinterpret_cast<unsigned char*>(wm_name->bytes.data()), wm_name->type, 8,
                         wm_name->bytes.size()};
      char** list = nullptr;
      int count = 0;
      if (Xutf8TextPropertyToTextList(display, &text, &list, &count) >= Success && count > 0) {
        title = list[0];
      } else {
        title = latin1_to_utf8(wm_name->bytes);
      }
      if (list != nullptr) XFreeStringList(list);
    }
  }
  title = cut_window_title(title);

  uint32_t pid = 0;
  if (has_xres) {
    XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    const int status = XResQueryClientIds(display, 1, &spec, &count, &ids);
    if (connection->lost()) return failure();
    if (status == Success && !trap.error()) {
      for (long i = 0; i < count; ++i) {
        const pid_t found = XResGetClientPid(&ids[i]);
        if (found > 0) pid = static_cast<uint32_t>(found);
      }
    }
    if (ids != nullptr) XResClientIdsDestroy(count, ids);
  }
  if (pid == 0) {
    // The client's own claim, trusted only when it runs on this machine.
    auto claimed = read_property(display, window, atoms[kNetWmPid], 1, trap);
    if (!claimed) return failure();
    if (claimed->type == XA_CARDINAL) {
      auto machine = read_property(display, window, XA_WM_CLIENT_MACHINE, 64, trap);
      if (!machine) return failure();
      if (machine->type == 0 || machine->bytes == host_name)
        pid = static_cast<uint32_t>(claimed->first_long());
    }
  }

  return ActiveWindow{process_app_name(pid, title), std::move(title), pid};
}

void X11Session::take_events(int mode) {
  Display* display = this->display();
  while (!connection->lost() && XEventsQueued(display, mode) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == PropertyNotify) {
      const Atom changed = event.xproperty.atom;
      if (event.xproperty.window == root()) {
        if (changed == atoms[kNetActiveWindow]) known.reset();
      } else if (event.xproperty.window == watched &&
                 (changed == atoms[kNetWmName] || changed == XA_WM_NAME ||
                  changed == atoms[kNetWmPid] || changed == XA_WM_CLIENT_MACHINE)) {
        known.reset();
      }
    } else if (event.type == DestroyNotify && event.xdestroywindow.window == watched) {
      known.reset();
      watched = 0;
    }
  }
}

Result<ActiveWindow> X11Session::window_in_front(
    std::optional<Result<uint64_t>>* idle) {
  Display* display = this->display();
  if (!watching_root) {
    // Asked before the first read, so no change after that read goes unseen.
    XSelectInput(display, root(), PropertyChangeMask);
    watching_root = true;
    known.reset();
  }
  // One request the server answers after every change it made before: once its reply is in,
  // the queued events tell all there is to know. The idle time, when wanted, is that request.
  if (idle != nullptr && has_screensaver) {
    *idle = query_idle();
  } else {
    XSync(display, False);
    if (idle != nullptr) *idle = uint64_t{0};
  }
  take_events(QueuedAlready);
  if (connection->lost()) return failure();
  if (known) return *known;

  auto active = [&]() -> Result<std::pair<Window, bool>> {
    X11Connection::ErrorTrap trap(*connection);
    auto property = read_property(display, root(), atoms[kNetActiveWindow], 1, trap);
    if (property && property->type == XA_WINDOW)
      return std::pair{static_cast<Window>(property->first_long()), true};
    auto window = active_window_id();
    if (!window) return std::move(window).take_error();
    return std::pair{*window, false};
  }();
  if (!active) return std::move(active).take_error();
  const auto [window, told_of_changes] = *active;
  // The desktop or a panel has the focus, or (under Xwayland) a Wayland window: no window this
  // source can name is in front.
  if (window == 0) {
    if (told_of_changes) known = ActiveWindow{};
    return ActiveWindow{};
  }
  if (told_of_changes && window != watched) {
    // One more wait for the server, only when the window in front changes: a window already
    // gone refuses the requests, and its error must not land on the reads below.
    X11Connection::ErrorTrap trap(*connection);
    if (watched != 0) XSelectInput(display, watched, NoEventMask);
    XSelectInput(display, window, PropertyChangeMask | StructureNotifyMask);
    (void)trap.sync_error();
    watched = window;
    take_events(QueuedAlready);
    known.reset();
  }
  auto described = describe(window);
  if (described && told_of_changes && !connection->lost()) known = *described;
  return described;
}

Result<ActiveWindow> X11WindowSource::active_window() {
  idle_.reset();
  X11Session& state = *session_;
  if (auto connected = state.connect(); !connected) return std::move(connected).take_error();
  if (!reads_idle_) return state.window_in_front(nullptr);
  std::optional<Result<uint64_t>> idle;
  auto window = state.window_in_front(&idle);
  idle_ = std::move(idle);
  return window;
}

std::optional<Result<uint64_t>> X11WindowSource::idle_in_same_read() {
  return std::exchange(idle_, std::nullopt);
}

Result<ScreenInFront> X11WindowSource::screen_in_front() {
  X11Session& state = *session_;
  if (auto connected = state.connect(); !connected)
    return std::move(connected).take_error();
  if (state.watching_root) state.take_events(QueuedAfterReading);
  auto window = state.active_window_id();
  if (!window) return std::move(window).take_error();
  ScreenInFront view;
  if (*window != 0) {
    auto front = state.describe(*window);
    if (!front) return std::move(front).take_error();
    view.front = std::move(*front);
  }
  Display* display = state.display();
  const int screen = DefaultScreen(display);
  const ScreenRect root_area{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
  X11Connection::ErrorTrap trap(*state.connection);
  const std::vector<ScreenInfo> monitors = x11_monitors(display, state.root());
  const std::vector<StackedWindow> stacked = x11_stacked_windows(*state.connection, state.root());
  if (state.connection->lost()) return state.failure().take_error();
  const ScreenPick pick = pick_screen(monitors, root_area, stacked, *window);
  view.screen = pick.screen;
  std::vector<ScreenRect> rects;
  for (const StackedWindow& w : stacked) rects.push_back(w.rect);
  for (size_t shown : shown_within(pick.area, rects)) {
    if (stacked[shown].id == *window) continue;
    auto other = state.describe(stacked[shown].id);
    if (!other) return std::move(other).take_error();
    // One that closed since the list was read shows nothing.
    if (!other->app_name.empty()) view.others.push_back(std::move(*other));
  }
  return view;
}

X11Sources make_x11_sources(std::string display_name) {
  auto session = std::make_shared<X11Session>(std::move(display_name));
  return X11Sources{std::make_unique<X11WindowSource>(session, true),
                    std::make_unique<X11IdleSource>(session)};
}

std::unique_ptr<ActivityTracker> make_x11_tracker(std::string display_name,
                                                  std::function<bool()> session_locked) {
  X11Sources sources = make_x11_sources(std::move(display_name));
  return make_session_tracker(std::move(sources.window), std::move(sources.idle), std::nullopt,
                              std::move(session_locked));
}

}  // namespace zarno
