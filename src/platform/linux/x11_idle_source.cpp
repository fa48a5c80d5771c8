// Xlib first, then undo the macros that collide with the program's own names.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#undef Status

#include <fmt/format.h>

#include "platform/activity_tracker.h"
#include "platform/linux/x11_idle_source.h"
#include "platform/linux/x11_session.h"

namespace zarno {

Result<uint64_t> X11Session::query_idle() {
  if (!has_screensaver) return uint64_t{0};
  X11Connection::ErrorTrap trap(*connection);
  const int status = XScreenSaverQueryInfo(display(), root(), screensaver_info);
  if (status == 0 || trap.error()) return Error{kNoLastInputInfo};
  return static_cast<uint64_t>(screensaver_info->idle);
}

X11IdleSource::X11IdleSource(std::string display_name)
    : X11IdleSource(std::make_shared<X11Session>(std::move(display_name))) {}

X11IdleSource::X11IdleSource(std::shared_ptr<X11Session> session) : session_(std::move(session)) {}

X11IdleSource::~X11IdleSource() = default;

Result<uint64_t> X11IdleSource::idle_milliseconds() {
  if (!session_->connect()) return Error{kNoLastInputInfo};
  return session_->query_idle();
}

std::optional<std::string> X11IdleSource::missing_reason() {
  if (!session_->connect() || session_->has_screensaver) return std::nullopt;
  return fmt::format("the X display {} has no MIT-SCREEN-SAVER extension",
                     session_->display_name.empty() ? "$DISPLAY" : session_->display_name);
}

}  // namespace zarno
