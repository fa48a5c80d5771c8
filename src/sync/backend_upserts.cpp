#include "sync/backend_upserts.h"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "util/console.h"
#include "util/credential_address.h"
#include "util/utf8.h"

namespace zarno {
namespace {

// The first `max_bytes` bytes of `text` cut back to a character boundary, then "...", or the
// whole text when it fits.
std::string preview(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  return std::string(utf8_prefix(text, max_bytes)) + "...";
}

// The client of an upsert, copied under its lock; the request itself goes out after the lock is
// let go, so a logout or a login never waits for a silent backend.
Result<SupabaseClient> upsert_client(const SharedGuarded<SupabaseClient>& shared) {
  SupabaseClient client = detached_client(shared);
  if (!client.access_token) return Error{"Not authenticated. Please login first."};
  // The rows and the token never go over plain http to another computer.
  if (auto allowed = check_credential_address(client.url, "SUPABASE_URL"); !allowed.ok()) {
    return std::move(allowed).take_error();
  }
  return client;
}

http::Headers upsert_headers(const SupabaseClient& client, std::string_view prefer) {
  http::Headers headers = client.rest_headers();
  headers.push_back({"Content-Type", "application/json"});
  headers.push_back({"Prefer", std::string(prefer)});
  return headers;
}

}  // namespace

Status upsert_activities(const SharedGuarded<SupabaseClient>& shared,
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

Status upsert_ai_contexts(const SharedGuarded<SupabaseClient>& shared,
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
