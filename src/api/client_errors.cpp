#include "api/client_errors.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "api/portal_client.h"
#include "encryption/credentials.h"
#include "util/background_thread.h"
#include "util/console.h"
#include "util/http_client.h"

namespace zarno {

std::string client_error_message(const std::string& email, const std::string& organization_name,
                                 const std::string& message) {
  if (email.empty()) return message;
  if (organization_name.empty()) return fmt::format("[{}] {}", email, message);
  return fmt::format("[{} | {}] {}", email, organization_name, message);
}

std::string client_error_body(const std::string& endpoint, const std::string& error_message,
                              const std::string& user_id) {
  nlohmann::json body = {{"endpoint", endpoint},
                         {"error_message", error_message},
                         {"error_type", "token_refresh_failed"},
                         {"source", "desktop"},
                         {"user_id", user_id}};
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void send_client_error_report(const std::string& portal_url, const std::string& email,
                              const std::string& organization_name, const std::string& message,
                              const std::string& endpoint, const std::string& user_id) {
  const std::string url = http::join_address(portal_url, "/api/client-errors");
  const std::string body =
      client_error_body(endpoint, client_error_message(email, organization_name, message), user_id);
  http::HttpClient client;
  auto response = client.post(url, {{"Content-Type", "application/json"}}, body);
  if (!response.ok())
    console::err(
        fmt::format("⚠️ Failed to report token refresh error to portal: {}", response.error()));
}

void report_client_error(std::string portal_url, std::string user_id, std::string endpoint,
                         std::string message) {
  std::string email = get_user_email().value_or("");
  std::string organization = get_organization_name().value_or("");
  start_background_thread([portal_url = std::move(portal_url), email = std::move(email),
               organization = std::move(organization), message = std::move(message),
               endpoint = std::move(endpoint), user_id = std::move(user_id)] {
    try {
      send_client_error_report(portal_url, email, organization, message, endpoint, user_id);
    } catch (const std::exception& e) {
      console::err(
          fmt::format("⚠️ Failed to report token refresh error to portal: {}", e.what()));
    }
  });
}

}  // namespace zarno
