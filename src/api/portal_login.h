// The portal's sign-in of a desktop user.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace zarno {

// What a portal sign-in gives: the user's API key, the user and the organisation.
struct PortalLogin {
  std::string api_key;
  std::string user_id;
  std::string email;
  std::optional<std::string> organization_id;
  std::optional<std::string> organization_name;
};

// POST {dev portal}/api/desktop/auth with the e-mail and password as JSON. Prints
// "🔐 Authenticating via portal: {address without user info}" first. Errors: the portal
// address's, "Failed to connect to portal: {}", "Login failed ({status}): {body}", "Failed to
// parse auth response: {}", "No API key in response", "No user ID in response", "No email in
// response". Stores nothing.
Result<PortalLogin> portal_login(std::string_view email, std::string_view password);

}  // namespace zarno
