#include "app/startup.h"

#include <fmt/format.h>

#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "app/config_load.h"
#include "app/dotenv.h"
#include "app/program_context.h"
#include "app/program_end.h"
#include "app/tray_menu.h"
#include "build_config.h"
#include "commands/builtin_commands.h"
#include "commands/dispatcher.h"
#include "db/database.h"
#include "platform/linux/gnome_sources.h"
#include "platform/linux/linux_services.h"
#include "screenshot/screenshot_capture.h"
#include "shell/desktop_autostart.h"
#include "shell/embedded_assets.h"
#include "shell/emoji_font.h"
#include "shell/session_instance.h"
#include "shell/shell_builder.h"
#include "state/app_state.h"
#include "state/config.h"
#include "supabase/supabase_client.h"
#include "tracker/tracking_loop.h"
#include "util/background_thread.h"
#include "util/clock.h"
#include "util/console.h"
#include "util/debug_quote.h"
#include "util/instance_lock.h"
#include "util/os_error.h"
#include "util/secret_file.h"
#include "util/utf8.h"
#include "util/worker_pool.h"

namespace zarno {
namespace {

namespace fs = std::filesystem;

constexpr int kFailureExitCode = 101;
constexpr size_t kContextThreadStack = 8 * 1024 * 1024;
// SQLite's text for a lock another process holds past the busy timeout.
constexpr std::string_view kDatabaseLocked = "database is locked";

int fail(std::string_view text, std::string_view cause) {
  console::err(fmt::format("{}: {}", text, cause));
  return kFailureExitCode;
}

// The context is built on a thread of its own with an 8 MiB stack, joined before anything else.
Result<shell::AppContext> build_context_on_startup_thread() {
  std::optional<shell::AppContext> context;
  std::string failure;
  const int rc = run_on_thread("zarno-startup", kContextThreadStack, [&] {
    try {
      context = build_app_context();
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown failure";
    }
  });
  if (rc != 0)
    return Error{fmt::format("unable to create thread with 8MiB stack: {}", os_error_text(rc))};
  if (!context) {
    return Error{fmt::format("The generated application context failed during its creation: {}",
                             failure)};
  }
  return std::move(*context);
}

// Files of an earlier run (or made by hand) may be open to others: the data folder, the database
// and SQLite's files beside it become owner-only, said in one line.
void tighten_private_files(const fs::path& data_dir, const fs::path& db_path) {
  const std::pair<fs::path, unsigned> paths[] = {
      {data_dir, 0700},
      {db_path, 0600},
      {fs::path(db_path.native() + "-journal"), 0600},
      {fs::path(db_path.native() + "-wal"), 0600},
      {fs::path(db_path.native() + "-shm"), 0600},
  };
  std::string changed;
  for (const auto& [path, mode] : paths) {
    auto made = make_owner_only(path, mode);
    if (!made) {
      console::err(fmt::format("⚠️  Could not make {} owner-only: {}", debug_quote_path(path),
                               made.error()));
    } else if (*made) {
      changed += (changed.empty() ? "" : ", ") + debug_quote_path(path);
    }
  }
  if (!changed.empty())
    console::out(fmt::format("🔒 Made private (owner-only, they were open to others): {}", changed));
}

void print_lock_wait(std::string_view what) {
  console::out(fmt::format(
      "⏳ Another process holds the database locked: waiting up to 5 s for it {}", what));
}

}  // namespace

int run_startup() {
  // The operating system's folders and files come first: what follows reads its files from
  // them. The rest of the services join them at step 8.
  const platform::Services file_services = make_linux_file_services();
  const platform::Folders& folders = *file_services.folders;
  // 1. The .env file fills variables that are not set; its failures are silent.
  (void)load_dotenv(*file_services.files);
  // The page's emoji face, known to fontconfig for this program's processes (the web process
  // inherits the environment): set before GTK starts and before any other thread exists.
  if (auto cache = folders.cache_home()) {
    if (auto installed = shell::install_emoji_face(shell::EMBEDDED_ASSETS, *cache / "zarno");
        !installed) {
      console::err(fmt::format(
          "⚠️  The page's emoji font stays unknown to the system's fonts (an emoji may show as a "
          "box): {}",
          installed.error()));
    }
  }

  // 2-4. Configuration and banner.
  ConfigResult loaded = load_config(folders, *file_services.files);
  if (!loaded) return fail("Failed to load config file", loaded.error().diagnostic());
  const Config config = std::move(loaded).value();
  console::out(fmt::format("🎯 Running: {} v{} ({})", config.app.name, config.app.version,
                           config.app.environment));
  if (is_demo_mode(config.app))
    console::out("🎬 DEMO MODE: Screenshots, AI, Sync, and Auth disabled");

  // One program per user: a later start hands over to the running one (which shows its window)
  // and ends, before it touches any data.
  auto instance =
      std::shared_ptr<shell::SessionInstance>(shell::SessionInstance::register_app(kAppIdentifier));
  if (instance->role() == shell::SessionInstance::Role::kHandedOver) {
    console::out("👋 Zarno is already running: its window is shown instead");
    return 0;
  }

  // 5. Data folder: the local application-data folder, else the current folder.
  const fs::path data_dir = folders.data_home().value_or(fs::path(".")) / "zarno";
  if (auto made = file_services.files->create_private_folder(data_dir); !made)
    return fail("Failed to create data directory", made.error());
  // The lock beside the database covers a missing session bus (and a second session's bus).
  std::shared_ptr<InstanceLock> data_lock;
  const fs::path lock_path = data_dir / "zarno.lock";
  if (auto locked = InstanceLock::try_acquire(lock_path); !locked) {
    console::err(
        fmt::format("⚠️  Could not lock {}: {}", debug_quote_path(lock_path), locked.error()));
  } else if (!*locked) {
    console::out(fmt::format("👋 Zarno is already running on this data folder ({} is locked)",
                             debug_quote_path(lock_path)));
    return 0;
  } else {
    data_lock = std::make_shared<InstanceLock>(std::move(**locked));
  }

  // 6-7. Database.
  const fs::path db_path = data_dir / "zarno.db";
  if (!is_valid_utf8(db_path.native()))
    return fail("Database path is not valid Unicode text", debug_quote_path(db_path));
  tighten_private_files(data_dir, db_path);
  auto opened = Database::open(db_path, real_clock(), print_lock_wait);
  if (!opened) return fail("Failed to initialize database", opened.error());
  Database db = std::move(opened).value();
  console::out(fmt::format("Database initialized at: {}", debug_quote_path(db_path)));
  // What a hard kill or a power loss left open (its last checkpoint) becomes a row of its own.
  // A lock another process still holds after the one wait keeps the settings write below from
  // waiting again: start-up waits once in all.
  const auto folded = db.fold_open_activities(print_lock_wait);
  const bool locked_out = !folded.ok() && folded.error() == kDatabaseLocked;
  if (!folded.ok()) {
    console::err(
        fmt::format("⚠️  The activities left open by the last run stay for the next start: {}",
                    folded.error()));
  }

  // 8. The operating system's services, chosen once and handed down; the tracker (for the
  // platform name). The desktop hook the sources use is made current first, so a stale or
  // altered copy is never used silently. logind's session events: the lock screen the tracker
  // reports, sleep and shutdown.
  prepare_gnome_session(SessionEnvironment::from_process(), folders);
  const LinuxServices services = make_linux_services(
      platform::SessionEventHandlers{[] { store_open_activities(AfterStore::kGoOn); },
                                     [] { request_program_end(); }},
      &file_services);
  std::unique_ptr<ActivityTracker> tracker = services.os.desktop->make_tracker();
  console::out(fmt::format("Activity tracker initialized for: {}", tracker->platform_name()));
  if (auto missing = tracker->missing_idle_source()) {
    console::out(
        fmt::format("⚠️  Idle time cannot be measured ({}): idle time is unknown, so the user "
                    "counts as active",
                    *missing));
  }

  // 9. Power-event monitor, detached.
  if (auto started = services.logind->start(); !started)
    return fail("Failed to start the power-event monitor thread", started.error());

  // 10. Hosted-backend client.
  std::optional<SupabaseClient> supabase;
  try {
    supabase.emplace(SupabaseClient::from_environment());
  } catch (const std::exception& e) {
    return fail("Failed to create the hosted-backend HTTP client", e.what());
  }
  console::out("Supabase client initialized");

  // 11. Five settings rows from the configuration, in one transaction so that a lock held by
  // another process is waited out once; a failure is said and the rows keep their values.
  const auto& ai = config.features.ai_analysis;
  const std::pair<std::string, std::string> rows[] = {
      {"ai_min_screenshots_for_analysis", std::to_string(ai.min_screenshots_for_analysis)},
      {"ai_check_interval_minutes", std::to_string(ai.check_interval_minutes)},
      {"ai_batch_size", std::to_string(ai.batch_size)},
      {"screenshot_interval_seconds", std::to_string(config.features.screenshots.interval_seconds)},
      {"idle_threshold_seconds", std::to_string(config.features.tracking.idle_threshold_seconds)},
  };
  if (locked_out) {
    console::err("⚠️  Start-up settings not stored: the database stayed locked");
  } else if (auto stored = db.set_settings(rows, print_lock_wait); !stored) {
    console::err(fmt::format("⚠️  Start-up settings not stored: {}", stored.error()));
  }

  // 12-13.
  console::out(
      fmt::format("⚙️  Config loaded: AI requires {}+ screenshots, checks every {} min",
                  ai.min_screenshots_for_analysis, ai.check_interval_minutes));
  ScreenshotCapture capture;
  console::out("Screenshot capture initialized (disabled by default)");

  // 14. AppState.
  auto state = std::make_shared<AppState>(build_app_state(std::move(db), std::move(tracker),
                                                          std::move(*supabase), std::move(capture),
                                                          config, services.os.clock->now_utc()));
  state->session_events = services.os.session_events;
  state->desktop = services.os.desktop;

  // 15. The shell's facilities, setup, managed state and command handler.
  auto registry = std::make_shared<commands::CommandRegistry>();
  commands::register_builtin_commands(*registry, commands::CommandServices{services.os});
  auto dispatcher = std::make_shared<commands::Dispatcher>(*state, *registry, async_runtime());
  shell::ShellBuilder builder(services.os.folders);
  builder.link_opener()
      .autostart(shell::launched_program(build::kInstalledProgram, folders.executable()),
                 {"--hidden"})
      .setup([instance, state](shell::App& app) {
        instance->on_handed_over([&app] {
          console::out("👋 Zarno was started again: showing this window");
          if (auto window = app.get_window(shell::kMainWindowLabel)) shell::show_and_focus(*window);
        });
        arm_program_end(
            state, [app = &app] { app->quit(); }, [app = &app](int code) { app->exit(code); });
        return setup_tray(app);
      })
      .manage(instance)
      .manage(data_lock)
      .manage(state)
      .manage(registry)
      .manage(dispatcher)
      .invoke_handler([dispatcher](platform::InvokeRequest request) {
        return dispatcher->invoke_handler(std::move(request));
      });

  // 16. The application context, on the start-up thread.
  auto context = build_context_on_startup_thread();
  if (!context) {
    console::err(context.error());
    return kFailureExitCode;
  }

  // 17. The window event loop.
  if (auto ran = builder.run(std::move(context).value()); !ran)
    return fail("Failed to run the application", ran.error());
  // Every orderly end comes here: the tray, the window, a signal, logind's shutdown.
  (void)finish_program(state);
  return 0;
}

}  // namespace zarno
