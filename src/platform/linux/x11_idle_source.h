// X11IdleSource: the input idle time of an X display, from its MIT-SCREEN-SAVER extension, over
// a Display connection of its own or one shared with an X11WindowSource (make_x11_sources). Where
// the server lacks the extension the idle time is unknown: 0, so the user counts as active rather
// than as idle for ever, and missing_reason names the extension.
//
// Not thread-safe: one thread at a time uses one instance (and its pair).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/idle_source.h"
#include "util/result.h"

namespace zarno {

struct X11Session;

class X11IdleSource final : public IdleSource {
 public:
  // "" means $DISPLAY.
  explicit X11IdleSource(std::string display_name = "");
  explicit X11IdleSource(std::shared_ptr<X11Session> session);
  ~X11IdleSource() override;

  // Error: "Failed to get last input info" (no display, a lost server).
  Result<uint64_t> idle_milliseconds() override;
  std::optional<std::string> missing_reason() override;

 private:
  std::shared_ptr<X11Session> session_;
};

}  // namespace zarno
