#include "session/install.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "encryption/credentials.h"
#include "fixtures/parked_tasks.h"
#include "fixtures/portal_command_world.h"
#include "session/session_service.h"
#include "state/app_state.h"
#include "supabase/supabase_client.h"
#include "sync/sync_manager.h"

namespace zarno::session {
namespace {

constexpr const char* kSessionKey =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

class SessionInstall : public ::testing::Test, protected testing::PortalCommandWorld {
 protected:
  void TearDown() override {
    std::filesystem::remove_all(home.credentials());
    EXPECT_TRUE(testing::wake_until_background_threads_end(*cs.clock, cs.threads_before));
  }

  AppState& state() { return cs.state; }
  std::optional<std::string> client_token() {
    return state().supabase_client->with([](SupabaseClient& c) { return c.access_token; });
  }
  // Nothing of a session in memory, and no stored login.
  void expect_logged_out(const std::string& road) {
    EXPECT_EQ(state().sync_manager->get(), nullptr) << road;
    EXPECT_EQ(state().session_user_id->get(), std::nullopt) << road;
    EXPECT_EQ(state().current_access_token->get(), std::nullopt) << road;
    EXPECT_EQ(client_token(), std::nullopt) << road;
    EXPECT_FALSE(has_credentials()) << road;
  }
};

LoginResponse refreshed_tokens() { return {"renewed-at", "renewed-rt", User{"user-1", "a@b.c"}}; }

// Every road that puts a session into memory, each run twice: once with its ticket overtaken by a
// log-out (it must install nothing at all: no file, token, manager, task or user id), once with
// its ticket current (what it installs is then taken out again by the log-out's clear).
TEST_F(SessionInstall, ATicketOvertakenByALogoutInstallsNothingOnEveryRoad) {
  const auto store = [] {
    return save_credentials("key-1", "user-1", "a@b.c", std::string("org-1"), std::nullopt);
  };
  // A log-in: its credentials file is stored in the same step.
  const auto log_in = [&](SessionGrant grant) {
    return [&, grant](AppState& s, uint64_t t) {
      auto done = install_session(s, t, grant, cs.services.os, store);
      return done && done->ok();
    };
  };
  SessionGrant portal_grant;
  portal_grant.user_id = "user-1";
  portal_grant.organization_id = "org-1";
  portal_grant.api_key = "key-1";
  portal_grant.clear_stale_token = true;
  SessionGrant backend_grant = portal_grant;
  backend_grant.access_token = "backend-at";
  backend_grant.encryption_key = kSessionKey;
  backend_grant.clear_stale_token = false;
  struct Road {
    const char* name;
    bool joins;  // a refresh joins the current session instead of beginning one
    std::function<bool(AppState&, uint64_t)> run;
    std::optional<std::string> token;  // the access token it leaves in memory
    bool installs_manager;
  };
  const Road roads[] = {
      {"portal log-in", false, log_in(portal_grant), std::nullopt, true},
      {"backend log-in", false, log_in(backend_grant), "backend-at", true},
      {"restore by API key", false,
       [&](AppState& s, uint64_t t) {
         if (!install_access_token(s, t, "stored-at")) return false;
         SessionGrant grant;
         grant.user_id = "user-1";
         grant.api_key = "key-1";
         return install_session(s, t, std::move(grant), cs.services.os).has_value();
       },
       "stored-at", true},
      {"restore by token", false,
       [&](AppState& s, uint64_t t) {
         if (!install_access_token(s, t, "stored-at")) return false;
         Status saved;
         if (!renew_tokens(s, t, refreshed_tokens(), &saved, /*share_unsaved=*/true)) return false;
         SessionGrant grant;
         grant.user_id = "user-1";
         return saved.ok() && install_session(s, t, std::move(grant), cs.services.os).has_value();
       },
       "renewed-at", true},
      {"refresh", true,
       [&](AppState& s, uint64_t t) {
         Status saved;
         return renew_tokens(s, t, refreshed_tokens(), &saved, /*share_unsaved=*/false) &&
                saved.ok();
       },
       "renewed-at", false},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    const uint64_t overtaken = road.joins ? state().session_gate->join()
                                          : state().session_gate->begin();
    ASSERT_TRUE(clear_session(state()).ok());
    const uint64_t sync_generation = state().generations.sync->current();
    EXPECT_FALSE(road.run(state(), overtaken));
    expect_logged_out(road.name);
    EXPECT_EQ(state().generations.sync->current(), sync_generation) << "no sync task started";

    const uint64_t current = road.joins ? state().session_gate->join()
                                        : state().session_gate->begin();
    ASSERT_TRUE(road.run(state(), current));
    EXPECT_EQ(state().current_access_token->get(), road.token);
    EXPECT_EQ(client_token(), road.token);
    if (road.installs_manager) {
      auto manager = state().sync_manager->get();
      ASSERT_NE(manager, nullptr);
      EXPECT_EQ(manager->user_id, "user-1");
      EXPECT_EQ(state().session_user_id->get(), "user-1");
    }
    const uint64_t installed_generation = state().generations.sync->current();
    ASSERT_TRUE(clear_session(state()).ok());
    expect_logged_out(road.name);
    EXPECT_GT(state().generations.sync->current(), installed_generation) << "the task ends";
  }
}

// The demo answers before it takes a ticket: a session being restored meanwhile stays current.
TEST_F(SessionInstall, TheDemoLogInTakesNoTicket) {
  auto config = std::make_shared<Config>(*state().config);
  config->features.auth.required = false;
  state().config = config;
  const uint64_t ticket = state().session_gate->begin();
  EXPECT_EQ(SessionService(cs.services.os).log_in(state(), "a@b.c", "pw").value(),
            "Demo mode: No authentication required");
  EXPECT_TRUE(install_access_token(state(), ticket, "restored-at"));
  EXPECT_EQ(server.request_count(), 0u);
}

// A login's own store step failing installs nothing else and says why.
TEST_F(SessionInstall, AStoreThatFailsInstallsNothing) {
  state().supabase_client->with([](SupabaseClient& c) { c.access_token = "earlier"; });
  SessionGrant grant;
  grant.user_id = "user-1";
  grant.access_token = "backend-at";
  const auto done = install_session(state(), state().session_gate->begin(), std::move(grant),
                                    cs.services.os, [] { return Status(Error{"disk full"}); });
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->error(), "disk full");
  EXPECT_EQ(state().sync_manager->get(), nullptr);
  EXPECT_EQ(state().current_access_token->get(), std::nullopt);
  EXPECT_EQ(client_token(), "earlier");
}

}  // namespace
}  // namespace zarno::session
