// Hard-kill soak: the tracking task and the sync cycle run in a child process on one database
// file, against a scripted portal on 127.0.0.1, and the child is killed with SIGKILL at a random
// moment, again and again; every next start folds in what the last one left open. Time in the
// child runs 30 times faster than real time (a 5 s pass takes 1/6 s), so the one-minute
// checkpoint is exercised within seconds.
//
// Figures per run of the soak: databases failing PRAGMA integrity_check after a kill (goal 0),
// seconds of tracked time lost per kill, worst and mean (goal <= 60), activity rows the portal
// received twice (goal 0), and stretches of time stored twice (goal 0).
//
//   kill_soak [kills=50] [seed]
#include <fmt/format.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db/database.h"
#include "fixtures/scripted_server.h"
#include "fixtures/temp_dir.h"
#include "platform/fake/fake_activity_tracker.h"
#include "supabase/supabase_client.h"
#include "sync/sync_cycle.h"
#include "sync/sync_manager.h"
#include "tracker/tracking_loop.h"
#include "util/time_text.h"

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace zarno;

namespace {

constexpr int kSpeed = 30;

// Real time since `origin` (a system-clock instant shared by parent and children), stretched
// kSpeed times and counted from the fake epoch `base`.
class FastClock : public Clock {
 public:
  FastClock(system_clock::time_point origin, UtcTime base) : origin_(origin), base_(base) {}
  UtcTime now_utc() override {
    return base_ + duration_cast<UtcTime::duration>((system_clock::now() - origin_) * kSpeed);
  }
  MonoTime now_mono() override {
    return MonoTime(duration_cast<MonoTime::duration>(
        (system_clock::now() - origin_) * kSpeed));
  }
  void sleep_for(nanoseconds d) override {
    if (d > nanoseconds::zero()) std::this_thread::sleep_for(d / kSpeed);
  }

 private:
  system_clock::time_point origin_;
  UtcTime base_;
};

UtcTime fake_base() {
  return UtcTime(duration_cast<UtcTime::duration>(seconds(1'700'000'000)));
}

// The child: fold, track a desktop whose window changes every 130 fake seconds, sync
// every second. Writes the fake instant tracking began to `started`, then runs until killed.
int child(const fs::path& db_path, const std::string& portal, const std::string& backend,
          system_clock::time_point origin, const fs::path& started) {
  auto clock = std::make_shared<FastClock>(origin, fake_base());
  auto opened = Database::open(db_path, clock);
  if (!opened) {
    fmt::print(stderr, "child: {}\n", opened.error());
    return 2;
  }
  (void)opened->fold_open_activities();
  auto db = make_shared_guarded<Database>(std::move(*opened));
  auto supabase = make_shared_guarded<SupabaseClient>(backend, "anon-key");
  setenv("PORTAL_URL", portal.c_str(), 1);
  auto manager = std::make_shared<SyncManager>(create_sync_manager(db, supabase, "user-1", "org-1"));
  manager->api_key = "key-1";
  manager->geolocation_url = backend + "/json/";
  manager->clock = clock;

  auto desktop = FakeDesktop::create(clock);
  desktop->set_script([clock] {
    const int64_t t = duration_cast<seconds>(clock->now_utc() - fake_base()).count();
    // A new window every 130 s.
    const int64_t k = t / 130;
    return fake_window("app" + std::to_string(k % 7), "Document " + std::to_string(k));
  });
  TrackingShared shared{db, make_shared_guarded<bool>(false),
                        make_shared_guarded<UtcTime>(clock->now_utc()),
                        std::make_shared<TaskGeneration>()};
  const UtcTime begin = clock->now_utc();
  start_tracking(shared, desktop->factory(), clock);
  {
    std::ofstream out(started);
    out << duration_cast<milliseconds>(begin - fake_base()).count() << "\n";
  }
  for (;;) {
    (void)sync_once(*manager);
    std::this_thread::sleep_for(1s);
  }
}

struct Figures {
  int kills = 0, integrity_failures = 0;
  double lost_worst = 0, lost_sum = 0;
};

std::string one_value(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  std::string value;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0) != nullptr)
    value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "--child") {
    const system_clock::time_point origin{milliseconds(std::stoll(argv[5]))};
    return child(argv[2], argv[3], argv[4], origin, argv[6]);
  }
  const int kills = argc > 1 ? std::atoi(argv[1]) : 50;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> run_ms(800, 7000);

  zarno::testing::TempDir dir;
  const fs::path db_path = dir / "zarno.db";
  const fs::path started = dir / "started";
  zarno::testing::ScriptedServer portal, backend;
  portal.set_fallback(zarno::testing::ScriptedReply::json(200, {{"ok", true}}));
  backend.set_fallback(
      zarno::testing::ScriptedReply::json(200, {{"city", "Oslo"}, {"country", "Norway"}}));
  const auto origin = system_clock::now();
  const std::string origin_ms =
      std::to_string(duration_cast<milliseconds>(origin.time_since_epoch()).count());
  const std::string self = fs::read_symlink("/proc/self/exe");

  // The child, started afresh through exec (no threads of ours carried over by fork).
  const auto spawn_child = [&] {
    fs::remove(started);
    const pid_t pid = fork();
    if (pid == 0) {
      execl(self.c_str(), self.c_str(), "--child", db_path.c_str(), portal.url().c_str(),
            backend.url().c_str(), origin_ms.c_str(), started.c_str(), nullptr);
      _exit(127);
    }
    return pid;
  };

  Figures f;
  for (int i = 0; i < kills; ++i) {
    const pid_t pid = spawn_child();
    // Wait for tracking to begin, then a random while.
    for (int w = 0; w < 200 && !fs::exists(started); ++w) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(milliseconds(run_ms(random)));
    const auto killed_at = system_clock::now();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ++f.kills;

    int64_t begin_ms = -1;
    std::ifstream(started) >> begin_ms;
    const double worked =
        duration_cast<milliseconds>((killed_at - origin) * kSpeed).count() / 1000.0 -
        begin_ms / 1000.0;

    // What the next start finds: an intact file, and this run's time once folded in.
    sqlite3* probe = nullptr;
    sqlite3_open(db_path.c_str(), &probe);
    if (one_value(probe, "PRAGMA integrity_check") != "ok") ++f.integrity_failures;
    sqlite3_close(probe);
    {
      auto db = Database::open(db_path);
      if (db) (void)db->fold_open_activities();
    }
    sqlite3_open(db_path.c_str(), &probe);
    const std::string begin_text = to_rfc3339(fake_base() + milliseconds(begin_ms));
    // Rows of this run: their start lies at or after the run's start.
    const double stored = std::atof(
        one_value(probe, "SELECT TOTAL(focus_duration_seconds) FROM activities WHERE timestamp >= '" +
                             begin_text + "'")
            .c_str());
    sqlite3_close(probe);
    const double lost = worked - stored;
    f.lost_worst = std::max(f.lost_worst, lost);
    f.lost_sum += lost;
    fmt::print("kill {:2}: worked {:6.1f} s, stored {:6.0f} s, lost {:5.1f} s\n", i + 1, worked,
               stored, lost);
  }

  // One last start syncs what is left, so every row had its chance to be sent.
  {
    const pid_t pid = spawn_child();
    std::this_thread::sleep_for(3s);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }

  std::map<int64_t, int> sent;  // local row id -> times received by the portal
  std::map<std::string, int> stretches;  // start + window -> times received
  for (const auto& request : portal.requests()) {
    if (request.target != "/api/desktop/sync") continue;
    const auto body = request.json();
    if (!body.contains("activities")) continue;
    for (const auto& a : body["activities"]) {
      ++sent[a.value("synced_from_local_id", int64_t{0})];
      ++stretches[a.value("timestamp", std::string()) + "|" + a.value("app_name", std::string())];
    }
  }
  int sent_twice = 0, stretch_twice = 0;
  for (const auto& [id, n] : sent) sent_twice += n > 1 ? n - 1 : 0;
  for (const auto& [key, n] : stretches) stretch_twice += n > 1 ? n - 1 : 0;

  sqlite3* probe = nullptr;
  sqlite3_open(db_path.c_str(), &probe);
  const std::string rows = one_value(probe, "SELECT COUNT(*) FROM activities");
  const std::string unsynced =
      one_value(probe, "SELECT COUNT(*) FROM activities WHERE synced_to_cloud = 0");
  const std::string dup_rows = one_value(
      probe,
      "SELECT COUNT(*) FROM (SELECT timestamp, app_name FROM activities GROUP BY timestamp, "
      "app_name HAVING COUNT(*) > 1)");
  sqlite3_close(probe);

  fmt::print("\nseed {}, {} kills at random moments, time x{}\n", seed, f.kills, kSpeed);
  fmt::print("databases failing integrity_check: {} (goal 0)\n", f.integrity_failures);
  fmt::print("seconds lost per kill: worst {:.1f}, mean {:.1f} (goal <= 60)\n", f.lost_worst,
             f.kills ? f.lost_sum / f.kills : 0.0);
  fmt::print("activity rows the portal received twice: {} of {} sent (goal 0)\n", sent_twice,
             sent.size());
  fmt::print("stretches sent twice under different rows: {} (goal 0)\n", stretch_twice - sent_twice);
  fmt::print("stored rows {}, still unsynced {}, stretches stored twice {} (goal 0)\n", rows,
             unsynced, dup_rows);
  return 0;
}
