#include "state/app_state.h"

#include <gtest/gtest.h>

#include "state/config.h"
#include "db/database.h"
#include "fixtures/temp_dir.h"
#include "testing/fake_clock.h"
#include "testing/fake_desktop.h"
#include "screenshot/screenshot_capture.h"
#include "supabase/supabase_client.h"

namespace zarno {
namespace {

TEST(AppState, InitialValuesAfterStartUp) {
  testing::TempDir dir;
  auto db = Database::open(dir / "zarno.db");
  ASSERT_TRUE(db) << db.error();
  const UtcTime now = FakeClock().now_utc();
  Config config = default_config();
  config.app.name = "Copied";
  AppState state =
      build_app_state(std::move(db).value(), FakeDesktop::create()->make_tracker(),
                      SupabaseClient("https://x", "k"), ScreenshotCapture{}, config, now);
  config.app.name = "Changed later";
  ASSERT_TRUE(state.db && state.tracker && state.is_tracking && state.last_heartbeat &&
              state.supabase_client && state.sync_manager && state.screen_capture &&
              state.screenshot_loop_running && state.ai_processing_enabled && state.config &&
              state.current_access_token);
  EXPECT_FALSE(state.is_tracking->get());
  EXPECT_FALSE(state.screenshot_loop_running->get());
  EXPECT_FALSE(state.ai_processing_enabled->get());
  EXPECT_EQ(state.sync_manager->get(), nullptr);
  EXPECT_EQ(state.current_access_token->get(), std::nullopt);
  EXPECT_EQ(state.last_heartbeat->get(), now);
  EXPECT_FALSE(state.screen_capture->lock()->enabled);
  EXPECT_EQ(state.config->app.name, "Copied");  // a copy of the loaded configuration
  EXPECT_EQ(state.supabase_client->lock()->url, "https://x");
  EXPECT_FALSE(state.supabase_client->lock()->access_token);
  EXPECT_TRUE(state.db->lock()->set_setting("k", "v"));

  // A task's reference and the member are one object.
  SharedGuarded<bool> task_flag = state.is_tracking;
  state.is_tracking->set(true);
  EXPECT_TRUE(task_flag->get());
}

}  // namespace
}  // namespace zarno
