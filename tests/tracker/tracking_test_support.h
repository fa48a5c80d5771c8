// Shared pieces of the tracking-loop and watchdog tests: a database, a fake desktop and the shared
// members on one fake clock, with time read as seconds since the start.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "db/database.h"
#include "fixtures/temp_dir.h"
#include "testing/fake_clock.h"
#include "testing/fake_desktop.h"
#include "testing/fake_session_events.h"
#include "tracker/tracking_loop.h"
#include "util/clock.h"
#include "util/guarded.h"

namespace zarno::testing {

// A FakeClock that calls a hook before every sleep (on the sleeping thread), so a test can act at
// a chosen moment of a single-threaded loop.
class HookedClock : public FakeClock {
 public:
  std::function<void(std::chrono::nanoseconds)> on_sleep;
  void sleep_for(std::chrono::nanoseconds d) override {
    if (on_sleep) on_sleep(d);
    FakeClock::sleep_for(d);
  }
};

struct TrackingWorld {
  TrackingWorld() {
    auto opened = Database::open(dir / "zarno.db", clock);
    if (!opened) throw std::runtime_error(opened.error());
    shared.db = make_shared_guarded<Database>(std::move(*opened));
    shared.is_tracking = make_shared_guarded<bool>(true);
    shared.last_heartbeat = make_shared_guarded<UtcTime>(clock->now_utc());
    shared.generation = std::make_shared<TaskGeneration>();
    shared.session_events = events;
    generation = shared.generation->bump();
  }

  // Whole seconds since the world began.
  int64_t t() const {
    return std::chrono::duration_cast<std::chrono::seconds>(clock->now_utc() - start).count();
  }
  UtcTime at(int64_t seconds) const { return start + std::chrono::seconds(seconds); }

  void run_loop() { run_tracking_loop(shared, generation, desktop->make_tracker(), clock); }
  void stop() { shared.is_tracking->set(false); }

  // Every stored row the session's user sees (theirs and rows of no one), oldest first.
  std::vector<Activity> stored() {
    const std::optional<std::string> user = shared.session_user->get();
    auto rows = shared.db->with([&](Database& db) {
      return db.get_recent_activities(-1, user ? RowViewer{*user} : RowViewer{});
    });
    if (!rows) throw std::runtime_error(rows.error());
    std::vector<Activity> out = std::move(*rows);
    std::sort(out.begin(), out.end(),
              [](const Activity& a, const Activity& b) { return a.id < b.id; });
    return out;
  }
  void set_setting(const std::string& key, const std::string& value) {
    auto done = shared.db->with([&](Database& db) { return db.set_setting(key, value); });
    if (!done) throw std::runtime_error(done.error());
  }

  TempDir dir;
  std::shared_ptr<HookedClock> clock = std::make_shared<HookedClock>();
  UtcTime start = clock->now_utc();
  std::shared_ptr<FakeDesktop> desktop = FakeDesktop::create(clock);
  std::shared_ptr<FakeSessionEvents> events = std::make_shared<FakeSessionEvents>();
  TrackingShared shared;
  uint64_t generation = 0;
};

}  // namespace zarno::testing
