#include "platform/linux/wayland_connection.h"

#include <fmt/format.h>
#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace zarno {

struct WaylandRegistryEvents {
  static void global(void* data, wl_registry*, uint32_t id, const char* interface,
                     uint32_t version) {
    auto* self = static_cast<WaylandConnection*>(data);
    auto [it, added] = self->globals_.emplace(interface, version);
    if (!added && version > it->second) it->second = version;
    self->global_ids_.emplace(interface, std::make_pair(id, version));
  }
  static void global_remove(void*, wl_registry*, uint32_t) {}
  static constexpr wl_registry_listener listener{&global, &global_remove};
};

namespace {

void sync_done(void* data, wl_callback* callback, uint32_t) {
  *static_cast<bool*>(data) = true;
  wl_callback_destroy(callback);
}
constexpr wl_callback_listener kSyncListener{&sync_done};

constexpr int kMaxReadsPerDispatch = 16;

std::string display_label(const std::string& name) {
  if (!name.empty()) return name;
  const char* env = std::getenv("WAYLAND_DISPLAY");
  return env != nullptr ? env : "wayland-0";
}

}  // namespace

Result<std::unique_ptr<WaylandConnection>> WaylandConnection::open(const std::string& display_name) {
  wl_display* display = wl_display_connect(display_name.empty() ? nullptr : display_name.c_str());
  if (display == nullptr) {
    return Error{fmt::format("Cannot connect to Wayland display {}", display_label(display_name))};
  }
  std::unique_ptr<WaylandConnection> connection(
      new WaylandConnection(display, display_label(display_name)));
  connection->registry_ = wl_display_get_registry(display);
  wl_registry_add_listener(connection->registry_, &WaylandRegistryEvents::listener,
                           connection.get());
  if (auto read = connection->roundtrip(); !read) {
    return Error{fmt::format("Cannot connect to Wayland display {}: {}", connection->name_,
                             read.error())};
  }
  return connection;
}

WaylandConnection::WaylandConnection(wl_display* display, std::string name)
    : display_(display), name_(std::move(name)) {}

WaylandConnection::~WaylandConnection() {
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  wl_display_disconnect(display_);
}

uint32_t WaylandConnection::version_of(std::string_view name, uint32_t max_version) const {
  auto it = globals_.find(name);
  if (it == globals_.end()) return 0;
  return std::min(it->second, max_version);
}

void* WaylandConnection::bind(const wl_interface& interface, uint32_t max_version) {
  auto id = global_ids_.find(std::string_view(interface.name));
  if (id == global_ids_.end()) return nullptr;
  return wl_registry_bind(registry_, id->second.first, &interface,
                          std::min(id->second.second, max_version));
}

std::vector<void*> WaylandConnection::bind_all(const wl_interface& interface,
                                               uint32_t max_version) {
  std::vector<void*> bound;
  auto [begin, end] = global_ids_.equal_range(std::string_view(interface.name));
  for (auto it = begin; it != end; ++it) {
    bound.push_back(wl_registry_bind(registry_, it->second.first, &interface,
                                     std::min(it->second.second, max_version)));
  }
  return bound;
}

Status WaylandConnection::roundtrip(std::chrono::milliseconds timeout) {
  const Error lost_error{fmt::format("Lost connection to Wayland display {}", name_)};
  if (lost_) return lost_error;
  bool done = false;
  wl_callback* callback = wl_display_sync(display_);
  wl_callback_add_listener(callback, &kSyncListener, &done);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool failed = false;
  while (!done && !failed) {
    if (wl_display_dispatch_pending(display_) < 0) break;
    if (done) break;
    while (wl_display_prepare_read(display_) != 0) {
      if (wl_display_dispatch_pending(display_) < 0) {
        failed = true;
        break;
      }
    }
    if (failed || done) {
      if (!failed) wl_display_cancel_read(display_);
      break;
    }
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display_);
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
    const int ready = left.count() > 0 ? ::poll(&fd, 1, static_cast<int>(left.count())) : 0;
    if (ready <= 0) {
      wl_display_cancel_read(display_);
      if (ready < 0 && errno == EINTR) continue;
      // The callback stays registered with a flag that is about to go away: drop the proxy.
      if (!done) wl_callback_destroy(callback);
      return Error{fmt::format("Wayland display {} did not answer", name_)};
    }
    if (wl_display_read_events(display_) < 0) break;
  }
  if (!done || wl_display_get_error(display_) != 0) {
    lost_ = true;
    return lost_error;
  }
  return ok_status();
}

Status WaylandConnection::dispatch_arrived() {
  const Error lost_error{fmt::format("Lost connection to Wayland display {}", name_)};
  if (lost_) return lost_error;
  const auto broke = [&] {
    lost_ = true;
    return lost_error;
  };
  // One read takes what fits the client's buffer; more may wait behind it after a long pause.
  for (int reads = 0; reads < kMaxReadsPerDispatch; ++reads) {
    while (wl_display_prepare_read(display_) != 0) {
      if (wl_display_dispatch_pending(display_) < 0) return broke();
    }
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display_);
      return broke();
    }
    pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
    int ready = 0;
    do {
      ready = ::poll(&fd, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
      wl_display_cancel_read(display_);
      break;
    }
    if (wl_display_read_events(display_) < 0) return broke();
    if (wl_display_dispatch_pending(display_) < 0) return broke();
  }
  if (wl_display_dispatch_pending(display_) < 0 || wl_display_get_error(display_) != 0)
    return broke();
  return ok_status();
}

}  // namespace zarno
