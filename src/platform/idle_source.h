// IdleSource: how long ago the last keyboard or pointer input came, the one interface every
// desktop's idle reader implements.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "util/result.h"

namespace zarno {

// Milliseconds since the last keyboard or pointer input. One thread at a time uses one instance.
class IdleSource {
 public:
  virtual ~IdleSource() = default;
  virtual Result<uint64_t> idle_milliseconds() = 0;
  // Why this source cannot measure the idle time on this desktop (it then says 0, so every
  // moment counts as active), or nothing when it can.
  virtual std::optional<std::string> missing_reason() { return std::nullopt; }
};

using IdleSourceFactory = std::function<std::unique_ptr<IdleSource>()>;

}  // namespace zarno
