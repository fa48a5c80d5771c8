// AnswerStore: the large answers of one window's page calls, kept until the page fetches them
// from the asset scheme (a stream WebKit reads off the main thread) instead of receiving them in
// a script. Each answer is fetched once, by an unguessable token, and only by the page load that
// made the call; answers of an earlier load, and answers not fetched within kAnswerLifetime, are
// dropped. Not thread-safe: the window uses it on the main thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace zarno::shell {

inline constexpr std::chrono::seconds kAnswerLifetime{60};

class AnswerStore {
 public:
  using Clock = std::chrono::steady_clock;

  // Keeps `body` for page load `load` and returns its token (random, 122 bits, URL-safe). Drops
  // the answers kept longer than kAnswerLifetime before `now`. Fails only when the system gives
  // no random bytes.
  Result<std::string> keep(uint64_t load, std::string body, Clock::time_point now);
  // The answer of `token`, removed from the store; nothing when no answer has that token or it
  // was kept for another page load (the answer then stays for its own load).
  std::optional<std::string> take(std::string_view token, uint64_t load);
  // Drops every answer not kept for `load` (a new page has loaded).
  void drop_other_loads(uint64_t load);
  void clear() { answers_.clear(); }

  size_t size() const { return answers_.size(); }

 private:
  struct Kept {
    uint64_t load;
    std::string body;
    Clock::time_point since;
  };
  std::map<std::string, Kept, std::less<>> answers_;
};

}  // namespace zarno::shell
