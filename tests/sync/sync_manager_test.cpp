#include "sync/sync_manager.h"

#include <gtest/gtest.h>

#include "api/portal_client.h"
#include "build_config.h"
#include "sync/sync_world.h"
#include "util/console.h"

namespace zarno {
namespace {

using testing::ScopedEnv;
using testing::SyncWorld;

TEST(SyncManagerTest, PortalAddressFollowsPortalUrlUnchanged) {
  SyncWorld world;
  {
    ScopedEnv unset("PORTAL_URL", nullptr);
    ScopedEnv vite("VITE_PORTAL_URL", "http://vite.example");
    EXPECT_EQ(create_sync_manager(world.db, world.supabase, "u", {}).portal_url,
              builtin_portal_url());
  }
  {
    ScopedEnv plain("PORTAL_URL", "http://portal.example/");
    EXPECT_EQ(create_sync_manager(world.db, world.supabase, "u", {}).portal_url, "")
        << "refused: the cycle's requests fail with the reason";
  }
  ScopedEnv slash("PORTAL_URL", "https://portal.example/");
  const auto m = create_sync_manager(world.db, world.supabase, "u", std::string("org"));
  EXPECT_EQ(m.portal_url, "https://portal.example/");
  EXPECT_EQ(m.user_id, "u");
  EXPECT_EQ(m.organization_id, "org");
  EXPECT_FALSE(m.encryption_key);
  EXPECT_EQ(m.db, world.db);
  EXPECT_EQ(m.supabase, world.supabase);
}

TEST(SyncManagerTest, ApiKeyComesFromTheCredentialsFile) {
  SyncWorld world;
  EXPECT_FALSE(create_sync_manager(world.db, world.supabase, "u", {}).api_key);
  ASSERT_TRUE(save_session("at", "rt", "u", "e").ok());  // a login without API key
  EXPECT_FALSE(create_sync_manager(world.db, world.supabase, "u", {}).api_key);
  world.log_in();
  EXPECT_EQ(create_sync_manager(world.db, world.supabase, "u", {}).api_key, "key-1");
  world.home.write(".zarno_credentials.json", "{broken");
  EXPECT_FALSE(create_sync_manager(world.db, world.supabase, "u", {}).api_key);
}

TEST(SyncManagerTest, SetEncryptionKeyKeepsTheLastAndPrintsEachTime) {
  SyncWorld world;
  console::Capture capture;
  auto m = create_sync_manager(world.db, world.supabase, "u", {});
  EXPECT_TRUE(capture.lines().empty());
  m.set_encryption_key(std::string(64, 'a'));
  m.set_encryption_key(std::string(64, 'b'));
  EXPECT_EQ(m.encryption_key, std::string(64, 'b'));
  EXPECT_EQ(capture.out_lines(),
            (std::vector<std::string>(2, "🔐 Encryption key set for sync manager")));
}

}  // namespace
}  // namespace zarno
