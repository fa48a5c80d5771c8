// WaylandConnection: one client connection to a compositor, owned by one user (a loop thread),
// with its registry read. Events are dispatched only inside roundtrip() and dispatch_arrived(), on
// the caller's thread, so a listener never runs anywhere else. Not thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/session_sources.h"
#include "util/result.h"

struct wl_display;
struct wl_registry;
struct wl_interface;

namespace zarno {

class WaylandConnection {
 public:
  // Connects to `display_name` ("" means $WAYLAND_DISPLAY) and reads the registry. Fails with
  // "Cannot connect to Wayland display {}".
  static Result<std::unique_ptr<WaylandConnection>> open(const std::string& display_name);
  ~WaylandConnection();
  WaylandConnection(const WaylandConnection&) = delete;
  WaylandConnection& operator=(const WaylandConnection&) = delete;

  wl_display* display() const { return display_; }
  const WaylandGlobals& globals() const { return globals_; }

  // Binds the first global of `interface` at min(offered, `max_version`); null when the
  // compositor offers none. The caller owns the proxy.
  void* bind(const wl_interface& interface, uint32_t max_version);
  // Binds every global of `interface` (every output, say), each at min(offered, `max_version`).
  std::vector<void*> bind_all(const wl_interface& interface, uint32_t max_version);
  // The version bind() used for `name`, 0 when not offered.
  uint32_t version_of(std::string_view name, uint32_t max_version) const;

  // Sends every request made so far and dispatches every event the compositor sent before it
  // answered, waiting at most `timeout`. Fails with "Lost connection to Wayland display" when
  // the connection broke (lost() is then true: open a new one) or "Wayland display did not
  // answer" on time.
  Status roundtrip(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
  // Sends every request made so far and dispatches the events that have already arrived, without
  // waiting for the compositor: what it pushes by itself (idle notices, toplevel changes) costs no
  // round trip to read. Fails with "Lost connection to Wayland display" when the connection broke.
  Status dispatch_arrived();
  bool lost() const { return lost_; }

 private:
  WaylandConnection(wl_display* display, std::string name);
  friend struct WaylandRegistryEvents;

  wl_display* display_;
  std::string name_;
  wl_registry* registry_ = nullptr;
  WaylandGlobals globals_;
  // interface name -> (global id, version), in announcement order
  std::multimap<std::string, std::pair<uint32_t, uint32_t>, std::less<>> global_ids_;
  bool lost_ = false;
};

}  // namespace zarno
