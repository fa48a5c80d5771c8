#include "supabase/supabase_client.h"

#include <utility>

#include "build_config.h"
#include "util/env.h"

namespace zarno {

SupabaseClient::SupabaseClient(std::string url_, std::string anon_key_)
    : url(std::move(url_)), anon_key(std::move(anon_key_)) {}

SupabaseClient SupabaseClient::detached() const {
  SupabaseClient copy(url, anon_key);
  copy.access_token = access_token;
  copy.http_client = http::HttpClient(http_client.options());
  return copy;
}

SupabaseClient detached_client(const SharedGuarded<SupabaseClient>& shared) {
  return shared->with([](const SupabaseClient& client) { return client.detached(); });
}

void adopt_access_token(const SharedGuarded<SupabaseClient>& shared, std::string token) {
  shared->with([&](SupabaseClient& client) { client.access_token = std::move(token); });
}

SupabaseClient SupabaseClient::from_environment() {
  std::string url = env_get("SUPABASE_URL").value_or(build::kDefaultSupabaseUrl);
  std::string key = env_get("SUPABASE_ANON_KEY").value_or(build::kDefaultSupabaseAnonKey);
  return SupabaseClient(std::move(url), std::move(key));
}

}  // namespace zarno
