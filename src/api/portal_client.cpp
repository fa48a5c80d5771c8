#include "api/portal_client.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "build_config.h"
#include "encryption/credentials.h"
#include "util/console.h"
#include "util/credential_address.h"
#include "util/env.h"
#include "util/strict_json.h"
#include "util/utf8.h"

namespace zarno {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kAnalyzePath = "/api/ai/analyze-screenshot";
constexpr std::string_view kRefreshPath = "/api/auth/refresh-token";

std::string decode_error(const std::string& reader_error) {
  return fmt::format("error decoding response body: {}", cut_peer_text(reader_error));
}

// One analysis request. `auth_failure` is set when a reply arrived that refuses the credentials:
// status 401, or a body holding "Unauthorized", without a usable result.
Result<AnalysisResult> send_once(PortalClient& client,
                                 const std::vector<ScreenshotForAnalysis>& screenshots,
                                 bool& auth_failure) {
  auth_failure = false;
  const AnalyzeScreenshotRequest body = build_analyze_request(screenshots.front());
  http::Request request;
  request.method = "POST";
  request.url = http::join_address(client.base_url, kAnalyzePath);
  request.headers = {{"Content-Type", "application/json"}, client.auth_header()};
  request.body = to_json(body);
  request.timeout = client.http_client.options().upload_timeout;
  auto response = client.http_client.send(request);
  if (!response.ok()) return std::move(response).take_error();
  const std::string text = response->text();
  auth_failure = response->status == 401 || text.find("Unauthorized") != std::string::npos;
  if (!response->is_success())
    return Error{fmt::format("Portal API error ({}): {}", response->status_text(),
                             cut_peer_text(text))};
  auto parsed = parse_analysis_response(text);
  if (!parsed.ok()) return Error{decode_error(parsed.error())};
  auth_failure = false;
  console::out(fmt::format("✅ Portal analysis complete: {}", parsed->analysis.detected_task));
  return std::move(parsed->analysis);
}

}  // namespace

Result<RefreshResponse> parse_refresh_response(std::string_view body) {
  RefreshResponse t;
  const strict_json::Field fields[] = {
      strict_json::field("access_token", t.access_token),
      strict_json::field("refresh_token", t.refresh_token),
  };
  if (auto read = strict_json::read_record_document(body, "RefreshResponse", fields); !read)
    return std::move(read).take_error();
  return t;
}

std::string builtin_portal_url() {
  if (*build::kDevPortalUrl != '\0') return build::kDevPortalUrl;
  return build::kDefaultPortalUrl;
}

Status check_portal_address(std::string_view address) {
  if (address.empty()) {
    return Error{"No portal address: set PORTAL_URL to the portal's https:// address"};
  }
  return check_credential_address(address, "PORTAL_URL");
}

Result<std::string> portal_base_url() {
  std::string address = builtin_portal_url();
  if (auto v = env_get("PORTAL_URL"); v && !v->empty()) {
    address = *v;
  } else if (auto vite = env_get("VITE_PORTAL_URL"); vite && !vite->empty()) {
    address = *vite;
  }
  if (auto st = check_portal_address(address); !st) return std::move(st).take_error();
  return address;
}

Result<std::string> dev_portal_base_url() {
  std::string address = builtin_portal_url();
  if (auto v = env_get("PORTAL_URL"); v && !v->empty()) address = *v;
  if (auto st = check_portal_address(address); !st) return std::move(st).take_error();
  return address;
}

PortalClient PortalClient::create(std::string base_url, std::string access_token,
                                  std::optional<std::string> refresh_token) {
  console::out(
      fmt::format("🌐 Initializing Portal API client: {}", http::without_userinfo(base_url)));
  std::optional<std::string> api_key;
  if (auto key = get_api_key(); key.ok()) api_key = std::move(key).value();
  return PortalClient{std::move(base_url), std::move(access_token), std::move(api_key),
                      std::move(refresh_token), http::HttpClient()};
}

PortalClient PortalClient::with_api_key(std::string base_url, std::string api_key) {
  console::out(fmt::format("🌐 Initializing Portal API client (API key auth): {}",
                           http::without_userinfo(base_url)));
  return PortalClient{std::move(base_url), "", std::move(api_key), std::nullopt,
                      http::HttpClient()};
}

http::Header PortalClient::auth_header() const {
  if (api_key) return {"X-API-Key", *api_key};
  return {"Authorization", "Bearer " + access_token};
}

Result<AnalysisResult> send_analyze_request(PortalClient& client,
                                            const std::vector<ScreenshotForAnalysis>& screenshots) {
  bool auth_failure = false;
  return send_once(client, screenshots, auth_failure);
}

Status refresh_portal_token(PortalClient& client) {
  if (!client.refresh_token) return Error{"No refresh token available"};
  Json body = Json::object();
  body["refresh_token"] = *client.refresh_token;
  auto response = client.http_client.post(
      http::join_address(client.base_url, kRefreshPath), {{"Content-Type", "application/json"}},
      body.dump(-1, ' ', false, Json::error_handler_t::replace));
  if (!response.ok()) return std::move(response).take_error();
  const std::string text = response->text();
  if (!response->is_success())
    return Error{fmt::format("Token refresh failed ({}): {}", response->status_text(),
                             cut_peer_text(text))};
  auto tokens = parse_refresh_response(text);
  if (!tokens.ok()) return Error{decode_error(tokens.error())};
  const std::string spent = *client.refresh_token;
  client.access_token = tokens->access_token;
  client.refresh_token = tokens->refresh_token;
  if (auto st = update_tokens(tokens->access_token, tokens->refresh_token, spent); !st.ok())
    console::err(fmt::format("⚠️ Failed to persist refreshed tokens: {}", st.error()));
  return ok_status();
}

Result<AnalysisResult> analyze_screenshots(PortalClient& client,
                                           std::vector<ScreenshotForAnalysis> screenshots) {
  console::out(
      fmt::format("🤖 Sending {} screenshots to portal for analysis...", screenshots.size()));
  if (screenshots.empty()) return Error{"No screenshots provided"};
  bool auth_failure = false;
  auto first = send_once(client, screenshots, auth_failure);
  if (first.ok() || client.api_key || !auth_failure) return first;
  console::out("⚠️ Token expired, refreshing and retrying...");
  if (auto st = refresh_portal_token(client); !st.ok()) {
    console::out(fmt::format("❌ Token refresh failed: {}", st.error()));
    return Error{"Token expired and refresh failed. Please re-login."};
  }
  return send_once(client, screenshots, auth_failure);
}

}  // namespace zarno
