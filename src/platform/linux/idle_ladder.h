// IdleLadder: the idle time reckoned from notices of a ladder of idle watches of growing length,
// as desktops tell it (Wayland's idle-notify protocols, Mutter's idle monitor): each watch says
// only "idle for at least T", so the idle time is known to within the step between two watches,
// and between two notices it grows with the clock.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace zarno {

class IdleLadder {
 public:
  using Clock = std::chrono::steady_clock;
  // Seconds; dense where idle thresholds are usually set.
  static constexpr std::array<uint32_t, 22> kSeconds{1,   2,   3,   5,    10,   15,   20,  30,
                                                     45,  60,  90,  120,  180,  240,  300, 450,
                                                     600, 900, 1200, 1800, 2700, 3600};
  static constexpr size_t size() { return kSeconds.size(); }
  static constexpr uint64_t timeout_ms(size_t rung) { return uint64_t{kSeconds[rung]} * 1000; }

  // Watch `rung` said idle (since `since`, when its length was reached) or input again.
  void set(size_t rung, bool idle, Clock::time_point since);
  // The idle time was `idle_ms` at `at`: each rung it reached reached it that long ago, the
  // longer ones have not (0: input at `at`).
  void idle_at(uint64_t idle_ms, Clock::time_point at);
  // Whether the shortest watch has fired: an idle stretch has begun.
  bool idle_begun() const { return rungs_.front().idle; }
  // The longest rung reached plus the time since, short of the next rung while that one has not
  // fired.
  uint64_t idle_ms(Clock::time_point now) const;

 private:
  struct Rung {
    bool idle = false;
    Clock::time_point since;
  };
  std::array<Rung, kSeconds.size()> rungs_{};
};

}  // namespace zarno
