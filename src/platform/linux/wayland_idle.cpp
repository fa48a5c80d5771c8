// Input idle time from a Wayland compositor: ext_idle_notifier_v1 or org_kde_kwin_idle. Both only
// say "idle for at least T" and "input again", so a ladder of watches with growing T gives the
// idle time to within the step between two watches and the time between two calls. A call reads
// the notices already sent; only connecting asks the compositor and waits for its answer.
#include <wayland-client.h>

#include <array>
#include <chrono>

#include "ext-idle-notify-v1-client-protocol.h"
#include "kde-idle-client-protocol.h"
#include "platform/activity_tracker.h"
#include "platform/linux/idle_ladder.h"
#include "platform/linux/wayland_connection.h"
#include "platform/linux/wlr_sources.h"

namespace zarno {
namespace {

struct Watch {
  IdleLadder* ladder = nullptr;
  size_t rung = 0;
  void* proxy = nullptr;
};

void watch_idle(void* data) {
  auto* watch = static_cast<Watch*>(data);
  watch->ladder->set(watch->rung, true, IdleLadder::Clock::now());
}
void watch_resumed(void* data) {
  auto* watch = static_cast<Watch*>(data);
  watch->ladder->set(watch->rung, false, {});
}

void ext_idled(void* data, ext_idle_notification_v1*) { watch_idle(data); }
void ext_resumed(void* data, ext_idle_notification_v1*) { watch_resumed(data); }
constexpr ext_idle_notification_v1_listener kExtListener{&ext_idled, &ext_resumed};

void kde_idle(void* data, org_kde_kwin_idle_timeout*) { watch_idle(data); }
void kde_resumed(void* data, org_kde_kwin_idle_timeout*) { watch_resumed(data); }
constexpr org_kde_kwin_idle_timeout_listener kKdeListener{&kde_idle, &kde_resumed};

class WaylandIdleSource final : public IdleSource {
 public:
  explicit WaylandIdleSource(bool prefer_ext) : prefer_ext_(prefer_ext) {}
  ~WaylandIdleSource() override { disconnect(); }

  Result<uint64_t> idle_milliseconds() override {
    if (!connect()) return Error{kNoLastInputInfo};
    // The compositor sends each watch's idle and resumed notices by itself: reading what has
    // arrived sees the same notices a round trip would, without waiting on the compositor.
    if (!connection_->dispatch_arrived()) {
      disconnect();
      return Error{kNoLastInputInfo};
    }
    // The longest watch that fired, plus the time since it was seen to fire, short of the next.
    return ladder_.idle_ms(IdleLadder::Clock::now());
  }

 private:
  bool connect() {
    if (connection_ && !connection_->lost()) return true;
    disconnect();
    auto opened = WaylandConnection::open("");
    if (!opened) return false;
    connection_ = std::move(*opened);
    seat_ = static_cast<wl_seat*>(connection_->bind(wl_seat_interface, 1));
    if (seat_ == nullptr) {
      disconnect();
      return false;
    }
    if (prefer_ext_) {
      ext_ = static_cast<ext_idle_notifier_v1*>(connection_->bind(ext_idle_notifier_v1_interface, 1));
    }
    if (ext_ == nullptr) {
      kde_ = static_cast<org_kde_kwin_idle*>(connection_->bind(org_kde_kwin_idle_interface, 1));
    }
    if (ext_ == nullptr && kde_ == nullptr) {
      disconnect();
      return false;
    }
    ladder_ = IdleLadder{};
    for (size_t i = 0; i < IdleLadder::size(); ++i) {
      Watch& watch = watches_[i];
      watch = Watch{&ladder_, i, nullptr};
      const auto timeout_ms = static_cast<uint32_t>(IdleLadder::timeout_ms(i));
      if (ext_ != nullptr) {
        auto* note = ext_idle_notifier_v1_get_idle_notification(ext_, timeout_ms, seat_);
        ext_idle_notification_v1_add_listener(note, &kExtListener, &watch);
        watch.proxy = note;
      } else {
        auto* timeout = org_kde_kwin_idle_get_idle_timeout(kde_, seat_, timeout_ms);
        org_kde_kwin_idle_timeout_add_listener(timeout, &kKdeListener, &watch);
        watch.proxy = timeout;
      }
    }
    return connection_->roundtrip().ok();
  }

  void disconnect() {
    for (Watch& watch : watches_) {
      if (watch.proxy == nullptr) continue;
      if (ext_ != nullptr) {
        ext_idle_notification_v1_destroy(static_cast<ext_idle_notification_v1*>(watch.proxy));
      } else {
        org_kde_kwin_idle_timeout_release(static_cast<org_kde_kwin_idle_timeout*>(watch.proxy));
      }
      watch = Watch{};
    }
    if (ext_ != nullptr) ext_idle_notifier_v1_destroy(ext_);
    if (kde_ != nullptr) org_kde_kwin_idle_destroy(kde_);
    if (seat_ != nullptr) wl_seat_destroy(seat_);
    ext_ = nullptr;
    kde_ = nullptr;
    seat_ = nullptr;
    connection_.reset();
  }

  bool prefer_ext_;
  std::unique_ptr<WaylandConnection> connection_;
  wl_seat* seat_ = nullptr;
  ext_idle_notifier_v1* ext_ = nullptr;
  org_kde_kwin_idle* kde_ = nullptr;
  IdleLadder ladder_;
  std::array<Watch, IdleLadder::size()> watches_{};
};

}  // namespace

std::unique_ptr<IdleSource> make_wayland_idle_source(bool prefer_ext) {
  return std::make_unique<WaylandIdleSource>(prefer_ext);
}

}  // namespace zarno
