#include "platform/linux/wayland_outputs.h"

#include <fmt/format.h>
#include <wayland-client.h>

#include "platform/linux/wayland_connection.h"

namespace zarno {
namespace {

void output_geometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                     const char*, const char*, int32_t) {
  auto* output = static_cast<WaylandOutput*>(data);
  output->x = x;
  output->y = y;
}
void output_mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
  if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
  auto* output = static_cast<WaylandOutput*>(data);
  output->width = width;
  output->height = height;
}
void output_done(void*, wl_output*) {}
void output_scale(void*, wl_output*, int32_t) {}
void output_name(void* data, wl_output*, const char* name) {
  static_cast<WaylandOutput*>(data)->announced_name = name != nullptr ? name : "";
}
void output_description(void*, wl_output*, const char*) {}
constexpr wl_output_listener kOutputListener{&output_geometry, &output_mode, &output_done,
                                             &output_scale,    &output_name, &output_description};

}  // namespace

std::string WaylandOutput::name() const {
  return announced_name.empty() ? fmt::format("output-{}", index) : announced_name;
}

std::optional<ScreenInfo> WaylandOutput::screen() const {
  if (width <= 0 || height <= 0) return std::nullopt;
  return ScreenInfo{name(), x, y, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
}

void bind_wayland_outputs(WaylandConnection& connection, std::list<WaylandOutput>& outputs) {
  for (void* bound : connection.bind_all(wl_output_interface, 4)) {
    WaylandOutput& output = outputs.emplace_back();
    output.output = static_cast<wl_output*>(bound);
    output.index = outputs.size() - 1;
    wl_output_add_listener(output.output, &kOutputListener, &output);
  }
}

void release_wayland_outputs(std::list<WaylandOutput>& outputs) {
  for (WaylandOutput& output : outputs) wl_output_destroy(output.output);
  outputs.clear();
}

}  // namespace zarno
