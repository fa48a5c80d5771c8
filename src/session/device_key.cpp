#include "session/device_key.h"

#include <fmt/format.h>

#include "api/key_request.h"
#include "api/portal_client.h"
#include "encryption/encryption_key.h"
#include "util/console.h"

namespace zarno::session {

Result<std::string> this_device_id(const platform::SystemInfo& system) {
  auto name = system.host_name();
  if (!name.ok()) return Error{fmt::format("Failed to get hostname: {}", name.error())};
  return device_id_for_host(*name);
}

Result<std::string> device_key(const platform::SystemInfo& system, const std::string& access_token,
                               const std::optional<std::string>& user_id) {
  auto device = this_device_id(system);
  if (!device.ok()) return device;
  const std::string& device_id = *device;
  auto portal = portal_base_url();
  if (!portal.ok()) return std::move(portal).take_error();
  if (auto cached = load_cached_key(device_id, user_id); cached.ok() && cached->has_value()) {
    console::out("🔑 Using cached encryption key");
    return std::move(**cached);
  }
  auto key = fetch_device_key(*portal, access_token, device_id);
  if (!key.ok()) return key;
  if (auto st = save_cached_key(*key, device_id, user_id); !st.ok())
    console::out(fmt::format("⚠️ Failed to cache encryption key: {}", st.error()));
  return key;
}

}  // namespace zarno::session
