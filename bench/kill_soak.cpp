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
// Two more cases, each with figures of its own:
// - slow portal: the portal (and, in a second round, the hosted backend) answers every send after
//   1 to 4 s, with encrypted fields, so kills land while sends are out; the screenshots switch
//   changes between starts. Rows received twice: on
//   the hosted-backend road by its merge key (user, start, application, sealed title; goal 0), on
//   the portal road the re-sends whose values differ from the first (goal 0).
// - frozen process: the child is stopped (SIGSTOP) for 5 to 120 s of its time at random moments
//   and then continued, `freezes` times, and ended in order. Seconds stored beyond the time it
//   worked, per freeze (goal <= one pass, 5 s).
//
//   kill_soak [kills=50] [seed] [case=all|kill|slow|frozen] [freezes=8]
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
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db/database.h"
#include "fixtures/scripted_server.h"
#include "fixtures/temp_dir.h"
#include "testing/fake_desktop.h"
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

UtcTime fake_base() { return UtcTime(duration_cast<UtcTime::duration>(seconds(1'700'000'000))); }

std::atomic<bool> stop_requested{false};

void on_term(int) { stop_requested.store(true); }

// The child: fold, track a desktop whose window changes every 130 fake seconds, sync
// every second. Writes the fake instant tracking began to `started`, then runs until killed, or
// until SIGTERM (it then stores the open activity and ends). `road`: "portal" (today's soak),
// "portal-sealed" or "backend-sealed" (the same with encrypted fields, through the portal or the
// hosted backend).
int child(const fs::path& db_path, const std::string& portal, const std::string& backend,
          system_clock::time_point origin, const fs::path& started, const std::string& road) {
  signal(SIGTERM, on_term);
  auto clock = std::make_shared<FastClock>(origin, fake_base());
  auto opened = Database::open(db_path, clock);
  if (!opened) {
    fmt::print(stderr, "child: {}\n", opened.error());
    return 2;
  }
  (void)opened->fold_open_activities();
  // The screenshots switch differs from one start to the next, as when the user or the
  // organisation flips it: a re-send still carries what its first send did.
  (void)opened->set_setting(settings_keys::kScreenshotsEnabled, getpid() % 2 ? "true" : "false");
  auto db = make_shared_guarded<Database>(std::move(*opened));
  auto supabase = make_shared_guarded<SupabaseClient>(backend, "anon-key");
  setenv("PORTAL_URL", portal.c_str(), 1);
  auto manager =
      std::make_shared<SyncManager>(create_sync_manager(db, supabase, "user-1", "org-1"));
  if (road != "backend-sealed") manager->api_key = "key-1";
  if (road != "portal") manager->encryption_key = std::string(64, 'a');
  supabase->lock()->access_token = "at";
  manager->geolocation_service = backend;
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
    for (int i = 0; i < 10; ++i) {
      if (stop_requested.load()) {
        stop_tracking(shared);
        return 0;
      }
      std::this_thread::sleep_for(100ms);
    }
  }
}

struct Figures {
  int kills = 0, integrity_failures = 0;
  int refused_opens = 0;  // opens after a kill that refused the log the killed run left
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

// What one soak runs against: a database file, a scripted portal and hosted backend, and a way
// to start the child on them.
struct Soak {
  Soak() {
    portal.set_fallback(zarno::testing::ScriptedReply::json(200, {{"ok", true}}));
    backend.set_fallback(
        zarno::testing::ScriptedReply::json(200, {{"city", "Oslo"}, {"country", "Norway"}}));
  }

  // The child, started afresh through exec (no threads of ours carried over by fork).
  pid_t spawn_child(const std::string& road) {
    fs::remove(started);
    const pid_t pid = fork();
    if (pid == 0) {
      execl(self.c_str(), self.c_str(), "--child", db_path.c_str(), portal.url().c_str(),
            backend.url().c_str(), origin_ms.c_str(), started.c_str(), road.c_str(), nullptr);
      _exit(127);
    }
    return pid;
  }
  // The fake instant in ms at which the child's tracking began (-1 before it did).
  int64_t begin_ms() {
    for (int w = 0; w < 200 && !fs::exists(started); ++w) std::this_thread::sleep_for(10ms);
    int64_t ms = -1;
    std::ifstream(started) >> ms;
    return ms;
  }
  double fake_seconds_at(system_clock::time_point t) const {
    return duration_cast<milliseconds>((t - origin) * kSpeed).count() / 1000.0;
  }
  // Stored seconds of the rows that began at or after `begin_ms`, once what is open is folded in.
  double stored_since(int64_t begin_ms) {
    {
      auto db = Database::open(db_path);
      if (db) (void)db->fold_open_activities();
    }
    sqlite3* probe = nullptr;
    sqlite3_open(db_path.c_str(), &probe);
    const std::string begin_text = to_rfc3339(fake_base() + milliseconds(begin_ms));
    const double stored = std::atof(
        one_value(probe,
                  "SELECT TOTAL(focus_duration_seconds) FROM activities WHERE timestamp >= '" +
                      begin_text + "'")
            .c_str());
    sqlite3_close(probe);
    return stored;
  }
  // One last start syncs what is left, so every row had its chance to be sent.
  void last_sync(const std::string& road) {
    const pid_t pid = spawn_child(road);
    std::this_thread::sleep_for(road == "portal" ? 3s : 12s);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }

  zarno::testing::TempDir dir;
  fs::path db_path = dir / "zarno.db";
  fs::path started = dir / "started";
  zarno::testing::ScriptedServer portal, backend;
  system_clock::time_point origin = system_clock::now();
  std::string origin_ms =
      std::to_string(duration_cast<milliseconds>(origin.time_since_epoch()).count());
  std::string self = fs::read_symlink("/proc/self/exe");
};

// Kills the child at random moments, `kills` times, each a random while after its tracking began;
// prints each kill and returns the figures.
Figures run_kills(Soak& soak, const std::string& road, int kills, std::mt19937& random) {
  std::uniform_int_distribution<int> run_ms(800, 7000);
  Figures f;
  for (int i = 0; i < kills; ++i) {
    const pid_t pid = soak.spawn_child(road);
    soak.begin_ms();
    std::this_thread::sleep_for(milliseconds(run_ms(random)));
    const auto killed_at = system_clock::now();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ++f.kills;
    const int64_t begin_ms = soak.begin_ms();
    const double worked = soak.fake_seconds_at(killed_at) - begin_ms / 1000.0;

    // What the next start finds: the log the killed run left taken as this file's (the open
    // checks it before SQLite rolls it in), an intact file, and this run's time once folded in.
    {
      auto db = Database::open(soak.db_path);
      if (!db) {
        ++f.refused_opens;
        fmt::print("kill {:2}: the next open failed: {}\n", i + 1, db.error());
      } else if (one_value(db->raw_handle(), "PRAGMA integrity_check") != "ok") {
        ++f.integrity_failures;
      }
    }
    const double lost = worked - soak.stored_since(begin_ms);
    f.lost_worst = std::max(f.lost_worst, lost);
    f.lost_sum += lost;
    fmt::print("kill {:2}: worked {:6.1f} s, stored {:6.0f} s, lost {:5.1f} s\n", i + 1, worked,
               worked - lost, lost);
  }
  return f;
}

void print_kill_figures(const Figures& f) {
  fmt::print("opens refusing the log a kill left: {} (goal 0)\n", f.refused_opens);
  fmt::print("databases failing integrity_check: {} (goal 0)\n", f.integrity_failures);
  fmt::print("seconds lost per kill: worst {:.1f}, mean {:.1f} (goal <= 60)\n", f.lost_worst,
             f.kills ? f.lost_sum / f.kills : 0.0);
}

// The activities a server received, in order: every payload object of every send.
std::vector<nlohmann::json> received_activities(const zarno::testing::ScriptedServer& server) {
  std::vector<nlohmann::json> found;
  for (const auto& request : server.requests()) {
    if (request.path == "/api/desktop/sync") {
      const auto body = request.json();
      if (!body.contains("activities")) continue;
      for (const auto& a : body["activities"]) found.push_back(a);
    } else if (request.path == "/rest/v1/activities") {
      for (const auto& a : request.json()) found.push_back(a);
    }
  }
  return found;
}

void print_stored_rows(const Soak& soak) {
  sqlite3* probe = nullptr;
  sqlite3_open(soak.db_path.c_str(), &probe);
  const std::string rows = one_value(probe, "SELECT COUNT(*) FROM activities");
  const std::string unsynced =
      one_value(probe, "SELECT COUNT(*) FROM activities WHERE synced_to_cloud = 0");
  const std::string dup_rows = one_value(
      probe,
      "SELECT COUNT(*) FROM (SELECT timestamp, app_name FROM activities GROUP BY timestamp, "
      "app_name HAVING COUNT(*) > 1)");
  sqlite3_close(probe);
  fmt::print("stored rows {}, still unsynced {}, stretches stored twice {} (goal 0)\n", rows,
             unsynced, dup_rows);
}

// Today's soak: plain fields through the portal, kills at random moments.
void kill_case(int kills, std::mt19937& random) {
  Soak soak;
  const Figures f = run_kills(soak, "portal", kills, random);
  soak.last_sync("portal");

  std::map<int64_t, int> sent;           // local row id -> times received by the portal
  std::map<std::string, int> stretches;  // start + window -> times received
  for (const auto& a : received_activities(soak.portal)) {
    ++sent[a.value("synced_from_local_id", int64_t{0})];
    ++stretches[a.value("timestamp", std::string()) + "|" + a.value("app_name", std::string())];
  }
  int sent_twice = 0, stretch_twice = 0;
  for (const auto& [id, n] : sent) sent_twice += n > 1 ? n - 1 : 0;
  for (const auto& [key, n] : stretches) stretch_twice += n > 1 ? n - 1 : 0;

  fmt::print("\n[kill] {} kills at random moments, time x{}\n", f.kills, kSpeed);
  print_kill_figures(f);
  fmt::print("activity rows the portal received twice: {} of {} sent (goal 0)\n", sent_twice,
             sent.size());
  fmt::print("stretches sent twice under different rows: {} (goal 0)\n",
             stretch_twice - sent_twice);
  print_stored_rows(soak);
}

// Sends answered after 1 to 4 s with encrypted fields, on both roads; kills land while they are
// out, so rows go again after the next start.
void slow_case(int kills, std::mt19937& random) {
  for (const std::string road : {"portal-sealed", "backend-sealed"}) {
    Soak soak;
    auto seed = std::make_shared<std::atomic<unsigned>>(random());
    auto slow = [seed](const zarno::testing::RecordedRequest& r) {
      // A small hash of a counter: the server's threads share no generator.
      const unsigned n = seed->fetch_add(0x9E3779B9u);
      auto reply = r.path == "/api/desktop/sync"
                       ? zarno::testing::ScriptedReply::json(200, {{"ok", true}})
                       : zarno::testing::ScriptedReply::text(201, "[]");
      reply.delay = milliseconds(1000 + (n >> 8) % 3000);
      return reply;
    };
    if (road == "portal-sealed") {
      soak.portal.reply_with("POST", "/api/desktop/sync", slow);
    } else {
      soak.backend.reply_with("POST", "/rest/v1/activities", slow);
      soak.backend.reply_with("POST", "/rest/v1/ai_contexts", slow);
    }
    const Figures f = run_kills(soak, road, kills, random);
    soak.last_sync(road);

    std::map<int64_t, std::vector<std::string>> by_row;  // local row id -> each payload received
    std::set<std::string> merge_keys;                    // the hosted backend's upsert key
    for (const auto& a :
         received_activities(road == "portal-sealed" ? soak.portal : soak.backend)) {
      by_row[a.value("synced_from_local_id", int64_t{0})].push_back(a.dump());
      merge_keys.insert(a.value("user_id", std::string()) + "|" +
                        a.value("timestamp", std::string()) + "|" +
                        a.value("app_name", std::string()) + "|" +
                        (a["window_title"].is_string() ? a["window_title"].get<std::string>()
                                                       : std::string("<null>")));
    }
    int resent = 0, resent_different = 0;
    for (const auto& [id, payloads] : by_row) {
      resent += static_cast<int>(payloads.size()) - 1;
      for (size_t i = 1; i < payloads.size(); ++i)
        resent_different += payloads[i] != payloads[0] ? 1 : 0;
    }
    fmt::print("\n[slow {}] {} kills, sends answered after 1-4 s, encrypted fields\n",
               road == "portal-sealed" ? "portal" : "hosted backend", f.kills);
    print_kill_figures(f);
    fmt::print("rows sent {}, sent again after a kill {}\n", by_row.size(), resent);
    if (road == "portal-sealed") {
      fmt::print("re-sends whose values differ from the first: {} (goal 0)\n", resent_different);
    } else {
      fmt::print("rows received twice by the merge key: {} (goal 0)\n",
                 static_cast<long>(merge_keys.size()) - static_cast<long>(by_row.size()));
    }
    print_stored_rows(soak);
  }
}

// The child stopped for 5 to 120 s of its time at random moments, `freezes` times, then ended in
// order: how much more it stored than it worked.
void frozen_case(int freezes, std::mt19937& random) {
  Soak soak;
  std::uniform_int_distribution<int> run_ms(1000, 4000);
  std::uniform_int_distribution<int> frozen_s(5, 120);
  const pid_t pid = soak.spawn_child("portal");
  const int64_t begin_ms = soak.begin_ms();
  double frozen_total = 0;
  for (int i = 0; i < freezes; ++i) {
    std::this_thread::sleep_for(milliseconds(run_ms(random)));
    const int seconds = frozen_s(random);
    kill(pid, SIGSTOP);
    const auto stopped = system_clock::now();
    std::this_thread::sleep_for(milliseconds(seconds * 1000 / kSpeed));
    kill(pid, SIGCONT);
    const double frozen = soak.fake_seconds_at(system_clock::now()) - soak.fake_seconds_at(stopped);
    frozen_total += frozen;
    fmt::print("freeze {:2}: {:5.1f} s\n", i + 1, frozen);
  }
  std::this_thread::sleep_for(milliseconds(run_ms(random)));
  const auto ended = system_clock::now();
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  const double worked = soak.fake_seconds_at(ended) - begin_ms / 1000.0 - frozen_total;
  const double stored = soak.stored_since(begin_ms);
  fmt::print("\n[frozen] {} freezes of 5-120 s, {:.0f} s frozen in all, time x{}\n", freezes,
             frozen_total, kSpeed);
  fmt::print(
      "worked {:.1f} s, stored {:.0f} s: {:.1f} s beyond the time worked per freeze "
      "(goal <= 5)\n",
      worked, stored, freezes ? (stored - worked) / freezes : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 8 && std::string(argv[1]) == "--child") {
    const system_clock::time_point origin{milliseconds(std::stoll(argv[5]))};
    return child(argv[2], argv[3], argv[4], origin, argv[6], argv[7]);
  }
  const int kills = argc > 1 ? std::atoi(argv[1]) : 50;
  const unsigned seed =
      argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : std::random_device{}();
  const std::string which = argc > 3 ? argv[3] : "all";
  const int freezes = argc > 4 ? std::atoi(argv[4]) : 8;
  std::mt19937 random(seed);
  fmt::print("seed {}\n", seed);
  if (which == "all" || which == "kill") kill_case(kills, random);
  if (which == "all" || which == "slow") slow_case(kills, random);
  if (which == "all" || which == "frozen") frozen_case(freezes, random);
  return 0;
}
