#include <X11/Xlib.h>
#undef Status

#include <fmt/format.h>

#include <mutex>
#include <set>

#include "platform/linux/x11_connection.h"
#include "util/console.h"

namespace zarno {
namespace {

thread_local X11Connection::ErrorTrap* current_trap = nullptr;

std::mutex handler_mutex;
// The handlers installed before ours, unless that was Xlib's default (which ends the process).
XErrorHandler previous_handler = nullptr;
XIOErrorHandler previous_io_handler = nullptr;
XIOErrorHandler xlib_default_io_handler = nullptr;
std::set<Display*> own_displays;
std::function<void()> foreign_lost;

std::string describe(Display* display, const XErrorEvent& event) {
  char text[160] = "";
  XGetErrorText(display, event.error_code, text, sizeof text);
  return fmt::format("{}, request {}.{}", text, event.request_code, event.minor_code);
}

}  // namespace

// Xlib's callbacks, with access to the connection and trap internals.
struct X11ErrorDispatch {
  static int on_x_error(Display* display, XErrorEvent* event);
  static int on_io_error(Display* display);
  static void on_io_error_exit(Display* display, void* self);
  static void install_handlers();
};

// Puts our handlers in place, remembering whatever was there before. Run at every open, so a
// toolkit that installed its own handlers after an earlier open does not take our displays over.
// Caller holds handler_mutex.
void X11ErrorDispatch::install_handlers() {
  static XErrorHandler xlib_default = nullptr;
  static bool defaults_known = false;
  if (!defaults_known) {
    const XErrorHandler original = XSetErrorHandler(nullptr);
    xlib_default = XSetErrorHandler(original);
    const XIOErrorHandler original_io = XSetIOErrorHandler(nullptr);
    xlib_default_io_handler = XSetIOErrorHandler(original_io);
    defaults_known = true;
  }
  const XErrorHandler current = XSetErrorHandler(&on_x_error);
  if (current != &on_x_error) previous_handler = current == xlib_default ? nullptr : current;
  const XIOErrorHandler current_io = XSetIOErrorHandler(&on_io_error);
  if (current_io != &on_io_error) previous_io_handler = current_io;
}

void on_foreign_display_lost(std::function<void()> lost) {
  std::lock_guard lock(handler_mutex);
  foreign_lost = std::move(lost);
  // The toolkit put its own handler in place when it opened its display.
  X11ErrorDispatch::install_handlers();
}

Result<std::unique_ptr<X11Connection>> X11Connection::open(const std::string& display_name) {
  static std::once_flag once;
  std::call_once(once, [] { XInitThreads(); });
  {
    std::lock_guard lock(handler_mutex);
    X11ErrorDispatch::install_handlers();
  }
  Display* display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (display == nullptr) {
    const char* shown = display_name.empty() ? XDisplayName(nullptr) : display_name.c_str();
    return Error{fmt::format("Cannot open X display {}", shown != nullptr ? shown : "")};
  }
  std::unique_ptr<X11Connection> connection(new X11Connection(display));
  {
    std::lock_guard lock(handler_mutex);
    own_displays.insert(display);
  }
  XSetIOErrorExitHandler(display, &X11ErrorDispatch::on_io_error_exit, connection.get());
  return connection;
}

X11Connection::X11Connection(Display* display) : display_(display) {}

X11Connection::~X11Connection() {
  {
    std::lock_guard lock(handler_mutex);
    own_displays.erase(display_);
  }
  XCloseDisplay(display_);
}

int X11ErrorDispatch::on_x_error(Display* display, XErrorEvent* event) {
  for (X11Connection::ErrorTrap* trap = current_trap; trap != nullptr; trap = trap->outer_) {
    if (trap->connection_.display_ == display) {
      if (!trap->error_) trap->error_ = describe(display, *event);
      return 0;
    }
  }
  XErrorHandler chained = nullptr;
  {
    std::lock_guard lock(handler_mutex);
    if (own_displays.count(display) == 0) chained = previous_handler;
  }
  // Errors of displays opened elsewhere go to the handler that was there before ours; any other
  // untrapped error is reported, never fatal.
  if (chained != nullptr) return chained(display, event);
  console::err("⚠️ X error: " + describe(display, *event));
  return 0;
}

int X11ErrorDispatch::on_io_error(Display* display) {
  XIOErrorHandler chained = nullptr;
  std::function<void()> lost;
  {
    std::lock_guard lock(handler_mutex);
    if (own_displays.count(display) != 0) return 0;  // the exit handler marks it lost
    lost = foreign_lost;
    chained = previous_io_handler != nullptr ? previous_io_handler : xlib_default_io_handler;
  }
  if (lost) lost();
  // A display opened elsewhere keeps the behaviour it had before ours (usually: the process ends).
  return chained != nullptr ? chained(display) : 0;
}

void X11ErrorDispatch::on_io_error_exit(Display* /*display*/, void* self) {
  // Returning (instead of exiting, Xlib's default) leaves the display marked dead.
  static_cast<X11Connection*>(self)->lost_.store(true);
}

X11Connection::ErrorTrap::ErrorTrap(X11Connection& connection)
    : connection_(connection), outer_(current_trap) {
  current_trap = this;
}

X11Connection::ErrorTrap::~ErrorTrap() { current_trap = outer_; }

std::optional<std::string> X11Connection::ErrorTrap::error() const {
  if (connection_.lost() && !error_) return std::string("X connection lost");
  return error_;
}

std::optional<std::string> X11Connection::ErrorTrap::sync_error() {
  if (!connection_.lost()) XSync(connection_.display_, False);
  if (connection_.lost() && !error_) error_ = "X connection lost";
  return error_;
}

}  // namespace zarno
