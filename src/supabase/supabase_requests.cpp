// The hosted backend's auth and REST requests of SupabaseClient and the two upserts.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>
#include <utility>

#include "supabase/supabase_client.h"
#include "supabase/supabase_upserts.h"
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

// The first `max_bytes` bytes of `text` cut back to a character boundary, then "...", or the
// whole text when it fits.
std::string preview(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  return std::string(utf8_prefix(text, max_bytes)) + "...";
}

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

namespace {

// The client of an upsert, copied under its lock; the request itself goes out after the lock is
// let go, so a logout or a login never waits for a silent backend.
Result<SupabaseClient> upsert_client(const Shared<SupabaseClient>& shared) {
  SupabaseClient client = detached_client(shared);
  if (!client.access_token) return Error{kNotAuthenticated};
  if (auto allowed = backend_allowed(client.url); !allowed.ok()) {
    return std::move(allowed).take_error();
  }
  return client;
}

http::Headers upsert_headers(const SupabaseClient& client, std::string_view prefer) {
  http::Headers headers = client.rest_headers();
  headers.push_back(json_content_type());
  headers.push_back({"Prefer", std::string(prefer)});
  return headers;
}

}  // namespace

Status upsert_activities(const Shared<SupabaseClient>& shared,
                         std::span<const ActivityPayload> payloads) {
  auto client = upsert_client(shared);
  if (!client.ok()) return std::move(client).take_error();
  auto response = client->http_client.post(
      http::join_address(client->url,
                         "/rest/v1/activities?on_conflict=user_id,timestamp,app_name,window_title"),
      upsert_headers(*client, "resolution=merge-duplicates"), to_compact_json(payloads));
  if (!response.ok()) return std::move(response).take_error();
  if (!response->is_success()) {
    const std::string body = response->shown_text();
    console::out(fmt::format("❌ Sync error response: {}", body));
    return Error{fmt::format("Sync failed: {}", body)};
  }
  console::out(fmt::format("✅ Synced {} activities successfully", payloads.size()));
  return ok_status();
}

Status upsert_ai_contexts(const Shared<SupabaseClient>& shared,
                          std::span<const AIContextPayload> payloads) {
  if (payloads.empty()) return ok_status();
  console::out(fmt::format("🤖 Syncing {} AI contexts to Supabase...", payloads.size()));
  auto client = upsert_client(shared);
  if (!client.ok()) return std::move(client).take_error();
  auto response = client->http_client.post(
      http::join_address(client->url, "/rest/v1/ai_contexts?on_conflict=id"),
      upsert_headers(*client, "resolution=merge-duplicates,return=representation"),
      to_compact_json(payloads));
  if (!response.ok()) return std::move(response).take_error();
  const std::string body = response->text();
  if (!response->is_success()) {
    const std::string shown = cut_peer_text(body);
    console::out(fmt::format("❌ AI context sync error: {}", shown));
    return Error{fmt::format("AI context sync failed: {}", shown)};
  }
  console::out(fmt::format("✅ Synced {} AI contexts successfully", payloads.size()));
  console::out(fmt::format("📥 Supabase response: {}", preview(body, 200)));
  return ok_status();
}

}  // namespace zarno
