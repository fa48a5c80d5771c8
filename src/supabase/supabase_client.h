// SupabaseClient: the program's one client of the hosted backend (Supabase). Start-up builds it
// once and AppState shares it behind the lock of `supabase_client`; every request of the client
// is sent through its own `http_client`, so connections are reused. Not thread-safe by itself:
// users hold the AppState lock.
#pragma once

#include <optional>
#include <string>

#include "util/http_client.h"

namespace zarno {

class SupabaseClient {
 public:
  // A client of `url` (used unchanged: request paths are appended to it as they are) with the
  // project's anonymous key, no access token and a new HTTP client.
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
};

}  // namespace zarno
