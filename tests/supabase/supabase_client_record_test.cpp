#include <gtest/gtest.h>

#include "build_config.h"
#include "fixtures/temp_dir.h"
#include "supabase/supabase_client.h"

namespace zarno {
namespace {

using testing::ScopedEnv;

TEST(SupabaseClientRecord, AddressAndKeyFromTheEnvironmentElseTheBuildDefaults) {
  {
    ScopedEnv url("SUPABASE_URL", nullptr), key("SUPABASE_ANON_KEY", nullptr);
    SupabaseClient c = SupabaseClient::from_environment();
    EXPECT_EQ(c.url, build::kDefaultSupabaseUrl);
    EXPECT_EQ(c.anon_key, build::kDefaultSupabaseAnonKey);
    EXPECT_FALSE(c.access_token);
  }
  {
    // Used unchanged: an empty value, a trailing slash.
    ScopedEnv url("SUPABASE_URL", ""), key("SUPABASE_ANON_KEY", "anon.key.value");
    SupabaseClient c = SupabaseClient::from_environment();
    EXPECT_EQ(c.url, "");
    EXPECT_EQ(c.anon_key, "anon.key.value");
  }
  {
    ScopedEnv url("SUPABASE_URL", "https://x.supabase.co/"), key("SUPABASE_ANON_KEY", "");
    SupabaseClient c = SupabaseClient::from_environment();
    EXPECT_EQ(c.url, "https://x.supabase.co/");
    EXPECT_EQ(c.anon_key, "");
  }
  {
    // A value that is not UTF-8 counts as unset.
    ScopedEnv url("SUPABASE_URL", "https://\xff.example"), key("SUPABASE_ANON_KEY", "\xc3");
    SupabaseClient c = SupabaseClient::from_environment();
    EXPECT_EQ(c.url, build::kDefaultSupabaseUrl);
    EXPECT_EQ(c.anon_key, build::kDefaultSupabaseAnonKey);
  }
}

}  // namespace
}  // namespace zarno
