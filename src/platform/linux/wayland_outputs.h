// The outputs (screens) of a Wayland connection, bound with their place, size and name, so that
// every source on the compositor names a screen alike: wl_output's name (version 4), else
// "output-<n>" by the order the compositor announced them. Not thread-safe.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <string>

#include "platform/screen_source.h"

struct wl_output;

namespace zarno {

class WaylandConnection;

struct WaylandOutput {
  wl_output* output = nullptr;
  size_t index = 0;  // announcement order
  int32_t x = 0, y = 0;
  int32_t width = 0, height = 0;  // of the current mode
  std::string announced_name;

  // The name every source uses for this screen.
  std::string name() const;
  // As a screen source lists it; absent before the compositor told its current mode.
  std::optional<ScreenInfo> screen() const;
};

// Binds every wl_output of `connection` into `outputs` (their details arrive at the next
// roundtrip). The list keeps each entry's address, which the listener holds.
void bind_wayland_outputs(WaylandConnection& connection, std::list<WaylandOutput>& outputs);

// Destroys the proxies and empties the list.
void release_wayland_outputs(std::list<WaylandOutput>& outputs);

}  // namespace zarno
