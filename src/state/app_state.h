// AppState: the one shared state of the running program. Start-up builds it once and hands it to
// the shell, which gives every command a reference for the life of the process. Background tasks
// never hold AppState itself: the command that starts a task hands it its own references to the
// members it needs (each member is one shared object, so both always see the same value).
//
// Lock orders. Where two member locks are held at once, every holder takes them in these orders:
//   1. screen_capture, then db;
//   2. sync_manager, then supabase_client;
//   3. supabase_client, then current_access_token;
//   4. is_tracking, then last_heartbeat (only the command that starts tracking).
// is_tracking (except in order 4), screenshot_loop_running, ai_processing_enabled and
// session_user_id are locked only to read or write their value and never together with another
// lock. No lock is held
// across a network wait (requests of the hosted backend go out on a copy of the client); db is
// held only while statements run, and nothing holding a lock calls into the main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "db/store_backlog.h"
#include "platform/activity_tracker.h"
#include "platform/desktop_sources.h"
#include "platform/session_events.h"
#include "util/guarded.h"
#include "util/session_gate.h"
#include "util/task_generation.h"
#include "util/time_text.h"

namespace zarno {

class Database;
struct ScreenshotCapture;
struct Config;
class SupabaseClient;
class SyncManager;
struct TrackingShared;
struct ProgramEndSave;

// One generation counter per kind of background task; a task started with generation g ends at
// the top of its next pass once g is no longer current.
struct TaskGenerations {
  SharedGeneration tracking = std::make_shared<TaskGeneration>();
  SharedGeneration screenshots = std::make_shared<TaskGeneration>();
  SharedGeneration ai = std::make_shared<TaskGeneration>();
  SharedGeneration sync = std::make_shared<TaskGeneration>();
};

struct AppState {
  AppState();
  ~AppState();
  AppState(AppState&&) noexcept;
  AppState& operator=(AppState&&) noexcept;

  // The single connection to the local database.
  SharedGuarded<Database> db;
  // The platform tracker, for the platform name only; never changed after start-up, no lock.
  std::unique_ptr<ActivityTracker> tracker;
  // True while tracking is switched on.
  SharedGuarded<bool> is_tracking;
  // When the tracking task last completed a foreground-window look-up.
  SharedGuarded<UtcTime> last_heartbeat;
  // The hosted-backend client; its requests go out on a copy (detached_client), never under
  // this lock.
  SharedGuarded<SupabaseClient> supabase_client;
  // The logged-in user's sync manager, empty when nobody is logged in (read by copying the
  // handle; never held across a network wait). Emptying the slot never destroys a manager that a running task still holds.
  SharedGuarded<std::shared_ptr<SyncManager>> sync_manager;
  // The screenshot-capture state.
  SharedGuarded<ScreenshotCapture> screen_capture;
  // True while a screenshot task is meant to run.
  SharedGuarded<bool> screenshot_loop_running;
  // True while the AI processing task is meant to run.
  SharedGuarded<bool> ai_processing_enabled;
  // The configuration loaded at start-up; read-only, no lock.
  std::shared_ptr<const Config> config;
  // The hosted backend's access token of the current login.
  SharedGuarded<std::optional<std::string>> current_access_token;
  // The user id of the session in memory (the sync manager's), set with the sync-manager slot
  // and cleared by logout. The tracking and AI tasks record it as the owner of each new row; it
  // is a lock of its own because the slot may be held across a whole sync cycle.
  SharedGuarded<std::optional<std::string>> session_user_id =
      make_shared_guarded<std::optional<std::string>>();

  // Not one of the members above: bookkeeping of the background tasks.
  TaskGenerations generations;
  // Orders the log-ins, restores, refreshes and log-outs: a late one installs nothing.
  std::shared_ptr<SessionGate> session_gate = std::make_shared<SessionGate>();
  // Activities the database has not taken yet and whether stores fail, shared by the tracking
  // and screenshot tasks and read by the health answer.
  std::shared_ptr<StoreBacklog> store_backlog = std::make_shared<StoreBacklog>();
  // The session's sleep, lock screen and delay lock (start-up hands in the login manager's).
  std::shared_ptr<platform::SessionEvents> session_events = platform::quiet_session_events();
  // The desktop's sources the tracker came from, told at the program's end (none in tests that
  // make no desktop).
  std::shared_ptr<platform::DesktopSources> desktop;
  // The program's end: the one save of this state, made by the first call that ends the program
  // (app/program_end) and shared by every later one; empty until then.
  std::shared_ptr<ProgramEndSave> end_save;
};

// The members the tracking task and its watchdog hold.
TrackingShared tracking_members(AppState& state);

// Assembles AppState from the objects start-up made, in member order: `db`, `tracker`, the
// flags false, `last_heartbeat` = `now`, `supabase_client`, an empty sync-manager slot,
// `screen_capture`, a copy of `config` and no access token. Nothing is shared yet.
AppState build_app_state(Database db, std::unique_ptr<ActivityTracker> tracker,
                         SupabaseClient supabase_client, ScreenshotCapture screen_capture,
                         const Config& config, UtcTime now);

}  // namespace zarno
