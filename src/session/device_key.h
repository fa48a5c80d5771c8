// The device key of a session: the key cache first, else the portal's key, then cached.
#pragma once

#include <optional>
#include <string>

#include "platform/system_info.h"
#include "util/result.h"

namespace zarno::session {

// This computer's device id ("device-" and the host name `system` reports), or "Failed to get
// hostname: {}".
Result<std::string> this_device_id(const platform::SystemInfo& system);

// This device's key for `user_id` (nothing: the cache entry of any user): from the cache when it
// holds one for this device and user (prints "🔑 Using cached encryption key"), else fetched from
// the portal with `access_token` as bearer (fetch_device_key) and cached; a failure to cache is
// only printed. Errors, in this order: the device id's, the portal address's, the fetch's.
Result<std::string> device_key(const platform::SystemInfo& system, const std::string& access_token,
                               const std::optional<std::string>& user_id);

}  // namespace zarno::session
