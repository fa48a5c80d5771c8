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
// The handler installed before ours, unless that was Xlib's default (which ends the process).
XErrorHandler previous_handler = nullptr;
std::set<Display*> own_displays;

std::string describe(Display* display, const XErrorEvent& event) {
  char text[160] = "";
  XGetErrorText(display, event.error_code, text, sizeof text);
  return fmt::format("{}, request {}.{}", text, event.request_code, event.minor_code);
}

}  // namespace

// Xlib's callbacks, with access to the connection and trap internals.
struct X11ErrorDispatch {
  static int on_x_error(Display* display, XErrorEvent* event);
  static void on_io_error_exit(Display* display, void* self);
};

Result<std::unique_ptr<X11Connection>> X11Connection::open(const std::string& display_name) {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    std::lock_guard lock(handler_mutex);
    const XErrorHandler original = XSetErrorHandler(nullptr);
    const XErrorHandler xlib_default = XSetErrorHandler(original);
    XSetErrorHandler(&X11ErrorDispatch::on_x_error);
    previous_handler = original == xlib_default ? nullptr : original;
  });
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

void X11ErrorDispatch::on_io_error_exit(Display* /*display*/, void* self) {
  // Returning (instead of exiting, Xlib's default) leaves the display marked dead.
  static_cast<X11Connection*>(self)->lost_.store(true);
}

X11Connection::ErrorTrap::ErrorTrap(X11Connection& connection)
    : connection_(connection), outer_(current_trap) {
  current_trap = this;
}

X11Connection::ErrorTrap::~ErrorTrap() { current_trap = outer_; }

std::optional<std::string> X11Connection::ErrorTrap::sync_error() {
  if (!connection_.lost()) XSync(connection_.display_, False);
  if (connection_.lost() && !error_) error_ = "X connection lost";
  return error_;
}

}  // namespace zarno
