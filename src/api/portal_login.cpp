#include "api/portal_login.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "api/login_reply.h"
#include "api/portal_client.h"
#include "util/console.h"
#include "util/http_client.h"
#include "util/utf8.h"

namespace zarno {

Result<PortalLogin> portal_login(std::string_view email, std::string_view password) {
  auto base = dev_portal_base_url();
  if (!base.ok()) return std::move(base).take_error();
  const std::string address = http::join_address(*base, "/api/desktop/auth");
  http::HttpClient client;
  console::out(fmt::format("🔐 Authenticating via portal: {}", http::without_userinfo(address)));
  const nlohmann::json body = {{"email", email}, {"password", password}};
  auto response = client.post(address, {{"Content-Type", "application/json"}},
                              body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  if (!response.ok()) {
    return Error{fmt::format("Failed to connect to portal: {}", response.error())};
  }
  if (!response->is_success()) {
    return Error{fmt::format("Login failed ({}): {}", response->status_text(),
                             response->shown_text())};
  }
  auto reply = parse_portal_login_reply(response->body);
  if (!reply.ok()) return Error{fmt::format("Failed to parse auth response: {}", cut_peer_text(reply.error()))};
  if (!reply->api_key) return Error{"No API key in response"};
  if (!reply->user_id) return Error{"No user ID in response"};
  if (!reply->user_email) return Error{"No email in response"};
  return PortalLogin{std::move(*reply->api_key), std::move(*reply->user_id),
                     std::move(*reply->user_email), std::move(reply->organization_id),
                     std::move(reply->organization_name)};
}

}  // namespace zarno
