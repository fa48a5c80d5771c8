// SyncWorld: everything a sync test runs against: a temporary home (credentials file), a real
// database file on a FakeClock, a scripted portal (PORTAL_URL points at it), a scripted hosted
// backend that also answers the location look-up, and fixed host name and time zone.
#pragma once

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>

#include "db/database.h"
#include "encryption/credentials.h"
#include "fixtures/home_dir.h"
#include "fixtures/scripted_server.h"
#include "fixtures/temp_dir.h"
#include "supabase/supabase_client.h"
#include "sync/sync_manager.h"
#include "testing/fake_clock.h"
#include "testing/fake_services.h"
#include "util/clock.h"
#include "util/guarded.h"

namespace zarno::testing {

class SyncWorld {
 public:
  SyncWorld() {
    auto opened = Database::open(dir / "zarno.db", clock);
    if (!opened.ok()) throw std::runtime_error(opened.error());
    db = std::make_shared<Guarded<Database>>(std::move(opened).value());
    supabase = std::make_shared<Guarded<SupabaseClient>>(backend.url(), "anon-key");
    backend.set_reply("GET", "/json/",
                      ScriptedReply::json(200, {{"city", "Oslo"}, {"country", "Norway"}}));
    // Every portal request without a script of its own (the sync endpoint) is accepted.
    portal.set_fallback(ScriptedReply::json(200, {{"ok", true}}));
  }

  // A manager as login builds it: the portal API key when given, else hosted-backend sync.
  SyncManager manager(std::optional<std::string> api_key = "key-1") {
    SyncManager m = create_sync_manager(db, supabase, "user-1", std::string("org-1"));
    m.api_key = std::move(api_key);
    m.geolocation_service = backend.url();
    m.clock = clock;
    m.system = system;
    return m;
  }

  // Stores a portal login in the credentials file.
  void log_in() {
    if (!save_credentials("key-1", "user-1", "a@b.c", std::string("org-1"), std::nullopt).ok())
      throw std::runtime_error("cannot write credentials");
  }

  int64_t add_activity(std::optional<std::string> title = "Editor",
                       std::string timestamp = "2024-01-15T08:00:00+00:00") {
    Activity a;
    a.timestamp = std::move(timestamp);
    a.app_name = "code";
    a.window_title = std::move(title);
    a.duration_seconds = 30;
    a.focus_duration_seconds = 40;
    return db->with([&](Database& d) { return d.insert_activity(a); }).value();
  }

  void add_ai_context(const std::string& id, std::string period_start,
                      std::string detected_task = "Coding", std::string extracted_text = "text") {
    NewAiContext c;
    c.id = id;
    c.screenshot_ids = "[1]";
    c.detected_task = std::move(detected_task);
    c.category = "Development";
    c.extracted_text = std::move(extracted_text);
    c.topics = R"(["a","b"])";
    c.sentiment = "neutral";
    c.confidence_score = 0.5f;
    c.ai_model = "m";
    c.period_start = period_start;
    c.period_end = std::move(period_start);
    if (!db->with([&](Database& d) { return d.insert_ai_context(c); }).ok())
      throw std::runtime_error("cannot insert AI context");
  }

  TempHome home;
  TempDir dir;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  // The host name and time zone the managers' records carry.
  std::shared_ptr<FakeSystemInfo> system =
      std::make_shared<FakeSystemInfo>(std::string("test-host"), std::string("Europe/Berlin"));
  SharedGuarded<Database> db;
  ScriptedServer portal;
  ScriptedServer backend;
  ScopedEnv portal_env{"PORTAL_URL", portal.url().c_str()};
  SharedGuarded<SupabaseClient> supabase;
};

}  // namespace zarno::testing
