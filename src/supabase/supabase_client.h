// SupabaseClient: the program's one client of the hosted backend (Supabase). Start-up builds it
// once and AppState shares it behind the lock of `supabase_client`; every request of the client
// is sent through its own `http_client`, so connections are reused. Not thread-safe by itself:
// users hold the AppState lock.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "supabase/auth_records.h"
#include "supabase/user_profile.h"
#include "util/guarded.h"
#include "util/http_client.h"
#include "util/result.h"

namespace zarno {

class SupabaseClient {
 public:
  // A client of `url` (kept as given; each request path is joined to it by http::join_address)
  // with the project's anonymous key, no access token and a new HTTP client.
  SupabaseClient(std::string url, std::string anon_key);

  // Start-up's client: `url` from SUPABASE_URL and `anon_key` from SUPABASE_ANON_KEY, each read
  // once; a variable that is unset or not valid UTF-8 falls back to the build's default (the cache
  // settings ZARNO_DEFAULT_SUPABASE_URL / ZARNO_DEFAULT_SUPABASE_ANON_KEY). An empty value is used
  // as it is. Throws only when memory runs out.
  static SupabaseClient from_environment();

  std::string url;
  // Sent as the "apikey" header of every request. A secret: never printed.
  std::string anon_key;
  // Set by a successful sign-in or refresh, replaced by each later one, never cleared.
  std::optional<std::string> access_token;
  http::HttpClient http_client;

  // The requests below are made on a detached copy (detached_client), never under the lock of
  // `supabase_client`. A `url` of plain http to another computer is refused before anything is sent
  // ("Refusing plain http to {host}: set SUPABASE_URL to an https:// address"). Each returns its result, the HTTP client's error text (no connection, TLS, a
  // time limit), "error decoding response body: {}" for a 2xx reply that does not read, or the
  // operation's own texts with the reply body. Nothing is retried.

  // POST /auth/v1/token?grant_type=password. On success `access_token` becomes the new token;
  // a non-2xx reply gives "Login failed: {body}" and leaves it as it was.
  Result<LoginResponse> sign_in_with_password(std::string_view email, std::string_view password);
  // POST /auth/v1/token?grant_type=refresh_token. As above, with "Token refresh failed: {body}".
  Result<LoginResponse> refresh_backend_token(std::string_view refresh_token);
  // GET /rest/v1/users?id=eq.{user id, percent-encoded}&select=*,organizations(name): what the
  // program reads of the first row. Errors: "Not authenticated. Please login first." (no
  // request), "Failed to get profile: {body}", "User profile not found" for an empty array.
  Result<UserProfile> get_user_profile(std::string_view user_id);
  // DELETE /rest/v1/{table}?{filter}, the filter placed unchanged: its values must already be
  // percent-encoded (build it with the filter functions below). Any 2xx is success. Errors: "Not
  // authenticated. Please login first." (no request), "Failed to delete: {body}".
  Status delete_remote_rows(std::string_view table, std::string_view filter);

  // "apikey" and "Authorization: Bearer {access_token}", the headers of every REST request.
  http::Headers rest_headers() const;

  // A copy of the address, the key and the token with an HTTP client of its own (same options),
  // for requests sent after the lock of `supabase_client` is let go: no lock is held across a
  // network wait, so a logout or a login never waits behind a silent backend. A token that a
  // request on the copy gets is carried back with adopt_access_token.
  SupabaseClient detached() const;

 private:
  Result<LoginResponse> token_request(std::string_view grant_type, std::string body,
                                      std::string_view failure_prefix);
};

// The copy of the shared client's current state (SupabaseClient::detached), read under its lock.
SupabaseClient detached_client(const SharedGuarded<SupabaseClient>& shared);
// Sets the shared client's access token (under its lock) to what a sign-in or a refresh on a
// detached copy returned.
void adopt_access_token(const SharedGuarded<SupabaseClient>& shared, std::string token);

// The filter of a remote activity delete: the rows that `device_id` synced from the local rows
// `local_ids` for `user_id`, "synced_from_local_id=eq.{id}" for one id and
// "synced_from_local_id=in.({id},{id},...)" for several, then "&device_id=eq.{device}&user_id=eq.
// {user}". Texts are percent-encoded, so no character of them ("&", "#", "%", ...) can add, cut
// or change a clause. Precondition: `local_ids` is not empty.
std::string activity_delete_filter(std::span<const int64_t> local_ids, std::string_view device_id,
                                   std::string_view user_id);

}  // namespace zarno
