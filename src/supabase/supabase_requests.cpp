// The hosted backend's auth and REST requests of SupabaseClient.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>
#include <utility>

#include "supabase/supabase_client.h"
#include "util/console.h"
#include "util/credential_address.h"
#include "util/utf8.h"

namespace zarno {
namespace {

constexpr const char* kNotAuthenticated = "Not authenticated. Please login first.";

std::string decode_error(const std::string& reader_error) {
  return fmt::format("error decoding response body: {}", cut_peer_text(reader_error));
}

// Every request carries the anonymous key and most a token or a password: never over plain http
// to another computer.
Status backend_allowed(std::string_view url) {
  return check_credential_address(url, "SUPABASE_URL");
}

http::Header json_content_type() { return {"Content-Type", "application/json"}; }

}  // namespace

http::Headers SupabaseClient::rest_headers() const {
  return {{"apikey", anon_key}, {"Authorization", "Bearer " + access_token.value_or("")}};
}

Result<LoginResponse> SupabaseClient::token_request(std::string_view grant_type, std::string body,
                                                    std::string_view failure_prefix) {
  if (auto allowed = backend_allowed(url); !allowed.ok()) return std::move(allowed).take_error();
  auto response = http_client.post(
      http::join_address(url, fmt::format("/auth/v1/token?grant_type={}", grant_type)),
      {{"apikey", anon_key}, json_content_type()}, std::move(body));
  if (!response.ok()) return std::move(response).take_error();
  if (!response->is_success()) {
    return Error{fmt::format("{}{}", failure_prefix, response->shown_text())};
  }
  auto login = parse_login_response(response->body);
  if (!login.ok()) return Error{decode_error(login.error())};
  access_token = login->access_token;
  return login;
}

Result<LoginResponse> SupabaseClient::sign_in_with_password(std::string_view email,
                                                            std::string_view password) {
  return token_request("password", to_json(LoginRequest{std::string(email), std::string(password)}),
                       "Login failed: ");
}

Result<LoginResponse> SupabaseClient::refresh_backend_token(std::string_view refresh_token) {
  return token_request("refresh_token", to_json(RefreshRequest{std::string(refresh_token)}),
                       "Token refresh failed: ");
}

Result<UserProfile> SupabaseClient::get_user_profile(std::string_view user_id) {
  if (!access_token) return Error{kNotAuthenticated};
  if (auto allowed = backend_allowed(url); !allowed.ok()) return std::move(allowed).take_error();
  auto response = http_client.get(
      http::join_address(url, fmt::format("/rest/v1/users?id=eq.{}&select=*,organizations(name)",
                                          http::percent_encode(user_id))),
      rest_headers());
  if (!response.ok()) return std::move(response).take_error();
  if (!response->is_success()) {
    return Error{fmt::format("Failed to get profile: {}", response->shown_text())};
  }
  auto first = parse_user_profile_rows(response->body);
  if (!first.ok()) return Error{decode_error(first.error())};
  if (!*first) return Error{"User profile not found"};
  return std::move(**first);
}

Status SupabaseClient::delete_remote_rows(std::string_view table, std::string_view filter) {
  if (!access_token) return Error{kNotAuthenticated};
  if (auto allowed = backend_allowed(url); !allowed.ok()) return allowed;
  http::Request request;
  request.method = "DELETE";
  request.url = http::join_address(url, fmt::format("/rest/v1/{}?{}", table, filter));
  request.headers = rest_headers();
  auto response = http_client.send(request);
  if (!response.ok()) return std::move(response).take_error();
  if (!response->is_success()) {
    return Error{fmt::format("Failed to delete: {}", response->shown_text())};
  }
  return ok_status();
}

std::string activity_delete_filter(std::span<const int64_t> local_ids, std::string_view device_id,
                                   std::string_view user_id) {
  const std::string ids = local_ids.size() == 1 ? fmt::format("eq.{}", local_ids.front())
                                                : fmt::format("in.({})", fmt::join(local_ids, ","));
  return fmt::format("synced_from_local_id={}&device_id=eq.{}&user_id=eq.{}", ids,
                     http::percent_encode(device_id), http::percent_encode(user_id));
}

}  // namespace zarno
