// Main-loop latency benchmark: how long the GTK main thread (here a GLib main loop, the same
// default main context the window runs on) is kept from its events while the page's refresh
// calls run through the real dispatcher against a seeded database.
//
//   main_loop_bench [--dir FOLDER] [--rows N,N...] [--seconds S] [--frame PNG]
//
// For each row count (default 200,000 and 1,000,000) three scenarios run for S seconds each
// (default 10):
//   plain       the page's refresh calls once a second (the page itself calls them every 30 s);
//   shots       the same, with a screenshot of the 1080p frame captured and stored every 3 s;
//   locked      the same, with another process holding the database (BEGIN EXCLUSIVE) for the
//               whole scenario.
// A 2 ms timer on the main loop records how late each of its turns comes (the stall). The answers
// are settled as the window settles them: the settle script is built on the answering thread and
// copied once on the main thread (the hand-over to the web view). Beside every scenario runs the
// baseline: the same calls run within the call on the main thread, as synchronous commands ran
// before; in the locked scenario the baseline makes one get_recent_activities call only, since
// each of its calls stalls for the whole busy timeout.
//
// Goal: main-loop stalls p99 < 50 ms and max < 100 ms in every scenario.
#include <fmt/format.h>
#include <glib.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/config.h"
#include "commands/builtin_commands.h"
#include "commands/command_args.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "db/database.h"
#include "platform/fake/fake_activity_tracker.h"
#include "platform/fake/fake_screen_source.h"
#include "screenshot/image_codec.h"
#include "screenshot/screenshot_capture.h"
#include "shell/bridge_protocol.h"
#include "shell/invoke.h"
#include "shell/main_thread.h"
#include "supabase/supabase_client.h"
#include "util/console.h"
#include "util/worker_pool.h"

namespace {

using namespace std::chrono;
using nlohmann::json;
namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "main_loop_bench: %s\n", what.c_str());
  std::exit(1);
}

void exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string text = error != nullptr ? error : "?";
    sqlite3_free(error);
    fail(fmt::format("{}: {}", sql, text));
  }
}

// Adds activities until the file holds `rows`: 60 applications, titles of 40 to 90 characters,
// one a minute back from now.
void seed(const fs::path& path, int rows) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) fail("cannot open " + path.string());
  sqlite3_stmt* count = nullptr;
  sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM activities", -1, &count, nullptr);
  sqlite3_step(count);
  const int have = sqlite3_column_int(count, 0);
  sqlite3_finalize(count);
  exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO activities (timestamp, app_name, window_title, duration_seconds, "
                     "is_active, category) VALUES (strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', ?1 "
                     "|| ' minutes'), ?2, ?3, 20, 1, ?4)",
                     -1, &insert, nullptr);
  for (int i = have; i < rows; ++i) {
    const std::string minutes = std::to_string(-(rows - i));
    const std::string app = fmt::format("application-{}", i % 60);
    const std::string title = fmt::format("Document {} - a window title of some length {} - {}", i,
                                          std::string(i % 50, 'x'), app);
    sqlite3_bind_text(insert, 1, minutes.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, app.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, title.c_str(), -1, SQLITE_TRANSIENT);
    if (i % 3 == 0) {
      sqlite3_bind_text(insert, 4, "Development", -1, SQLITE_STATIC);
    } else {
      sqlite3_bind_null(insert, 4);
    }
    if (sqlite3_step(insert) != SQLITE_DONE) fail(sqlite3_errmsg(db));
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  exec(db, "COMMIT");
  sqlite3_close(db);
}

// The window's reply: the settle script is built on the answering thread; the main thread copies
// it once (the web view's share of the hand-over) and counts the answer.
class SettleReply : public zarno::shell::ReplySink {
 public:
  SettleReply(uint64_t id, std::shared_ptr<std::atomic<int>> answered)
      : id_(id), answered_(std::move(answered)) {}
  void resolve(json value) override { send(zarno::shell::settle_script(id_, true, value)); }
  void reject(json value) override { send(zarno::shell::settle_script(id_, false, value)); }
  void resolve_json_text(std::string text) override {
    send(zarno::shell::settle_script_json_text(id_, text));
  }

 private:
  void send(std::string script) {
    zarno::shell::run_on_main([answered = answered_, script = std::move(script)] {
      std::string handed(script);
      if (!handed.empty()) ++*answered;
    });
  }
  uint64_t id_;
  std::shared_ptr<std::atomic<int>> answered_;
};

struct Call {
  const char* name;
  json args;
};

// What the page calls on a refresh, and a category change now and then.
std::vector<Call> refresh_calls(int round) {
  std::vector<Call> calls = {
      {"get_recent_activities", {{"limit", 10000}}}, {"get_tracking_health", json::object()},
      {"get_screenshot_stats", json::object()},      {"get_recent_screenshots", {{"limit", 500}}},
      {"get_ai_contexts", {{"limit", 200}}},         {"is_screenshots_enabled", json::object()},
      {"get_idle_threshold", json::object()},
  };
  if (round % 3 == 0) {
    calls.push_back({"set_app_category",
                     {{"appName", fmt::format("application-{}", round % 60)},
                      {"category", round % 2 == 0 ? "Development" : "Communication"}}});
  }
  return calls;
}

struct Stalls {
  std::vector<double> ms;
  double percentile(double p) const {
    if (ms.empty()) return 0;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const size_t at = std::min(sorted.size() - 1, static_cast<size_t>(p * (sorted.size() - 1)));
    return sorted[at];
  }
  double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

constexpr auto kTick = milliseconds(2);

struct Scenario {
  zarno::AppState* state;
  zarno::commands::Dispatcher* dispatcher;
  const zarno::commands::CommandRegistry* registry;
  bool inline_calls = false;  // the baseline
  bool one_call_only = false;
  bool screenshots = false;
  seconds length{10};
  const zarno::RgbaImage* frame = nullptr;
  std::function<void()> before_drain;
  bool no_calls = false;  // the loop alone: the machine's own noise
};

// Runs one scenario on this (the main) thread; returns the stalls of the sampling timer.
Stalls run_scenario(const Scenario& s) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  Stalls stalls;
  auto answered = std::make_shared<std::atomic<int>>(0);
  int sent = 0;
  uint64_t next_id = 1;
  auto last = steady_clock::now();
  const auto end = last + s.length;

  struct Ctx {
    Stalls* stalls;
    steady_clock::time_point* last;
    steady_clock::time_point end;
    GMainLoop* loop;
  } ctx{&stalls, &last, end, loop};
  g_timeout_add(
      static_cast<guint>(kTick.count()),
      [](gpointer p) -> gboolean {
        auto* c = static_cast<Ctx*>(p);
        const auto now = steady_clock::now();
        const double late = duration<double, std::milli>(now - *c->last - kTick).count();
        c->stalls->ms.push_back(std::max(0.0, late));
        *c->last = now;
        if (now >= c->end) {
          g_main_loop_quit(c->loop);
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      },
      &ctx);

  // The page's calls: a round each second, through the dispatcher or (baseline) inline.
  int round = 0;
  auto send_round = [&] {
    if (s.no_calls) return;
    std::vector<Call> calls = refresh_calls(round++);
    if (s.one_call_only) calls.resize(1);
    for (Call& call : calls) {
      zarno::shell::InvokeRequest request;
      request.command = call.name;
      request.body = call.args;
      request.reply = zarno::shell::Reply(std::make_shared<SettleReply>(next_id++, answered));
      ++sent;
      if (!s.inline_calls) {
        s.dispatcher->dispatch_command(std::move(request));
        continue;
      }
      const auto* spec = zarno::commands::find_command(request.command);
      const auto* body = s.registry->find(spec->name);
      auto args = zarno::commands::extract_args(*spec, request);
      if (const auto* text = std::get_if<zarno::commands::JsonTextBody>(body)) {
        auto answer = (*text)(*s.state, *args);
        if (answer)
          request.reply.resolve_json_text(std::move(*answer));
        else
          request.reply.reject(answer.error());
      } else {
        auto answer = std::get<zarno::commands::CommandBody>(*body)(*s.state, *args);
        if (answer)
          request.reply.resolve(std::move(*answer));
        else
          request.reply.reject(answer.error());
      }
    }
  };
  struct RoundCtx {
    std::function<void()>* send;
    bool once;
  };
  std::function<void()> send_fn = send_round;
  RoundCtx round_ctx{&send_fn, s.one_call_only};
  g_timeout_add(
      1000,
      [](gpointer p) -> gboolean {
        auto* c = static_cast<RoundCtx*>(p);
        (*c->send)();
        return c->once ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
      },
      &round_ctx);

  // Screenshots every 3 s on a thread of their own, as the screenshot loop stores them.
  std::atomic<bool> stop_shots = false;
  std::thread shots;
  if (s.screenshots) {
    shots = std::thread([&] {
      auto desktop = zarno::FakeDesktop::create();
      desktop->set_window("gedit", "notes.txt - gedit");
      zarno::FakeScreenSource screens;
      screens.set_frame(*s.frame);
      auto clock = zarno::real_clock();
      while (!stop_shots) {
        zarno::ScreenshotCapture working = *s.state->screen_capture->lock();
        auto shot = working.capture_screenshot("notes.txt - gedit", "gedit", screens, *clock);
        if (shot) {
          s.state->screen_capture->lock()->recent_perceptual_hashes =
              working.recent_perceptual_hashes;
          auto db = s.state->db->lock();
          (void)db->insert_screenshot(zarno::to_rfc3339(shot->timestamp), shot->image_data,
                                      shot->content_hash, shot->window_title, shot->app_name,
                                      shot->is_duplicate);
        }
        for (int i = 0; i < 30 && !stop_shots; ++i) std::this_thread::sleep_for(100ms);
      }
    });
  }

  last = steady_clock::now();
  g_main_loop_run(loop);
  // Let the calls still under way answer (a locked database keeps them waiting: the holder goes
  // first), then drain their settles.
  if (s.before_drain) s.before_drain();
  const auto drain_until = steady_clock::now() + 60s;
  while (*answered < sent && steady_clock::now() < drain_until) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  stop_shots = true;
  if (shots.joinable()) shots.join();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g_main_loop_unref(loop);
  return stalls;
}

// Another process holding the database: `sqlite3` keeps an exclusive transaction open until its
// standard input closes.
struct Holder {
  pid_t pid = -1;
  int input = -1;
  explicit Holder(const fs::path& db) {
    int fds[2];
    if (pipe(fds) != 0) fail("pipe");
    pid = fork();
    if (pid == 0) {
      dup2(fds[0], 0);
      close(fds[1]);
      execlp("sqlite3", "sqlite3", db.c_str(), nullptr);
      _exit(127);
    }
    close(fds[0]);
    input = fds[1];
    const std::string sql = "BEGIN EXCLUSIVE; DELETE FROM sync_queue;\n";
    if (write(input, sql.data(), sql.size()) != static_cast<ssize_t>(sql.size())) fail("write");
    // Wait until the lock is really held.
    for (int i = 0; i < 200; ++i) {
      sqlite3* probe = nullptr;
      sqlite3_open(db.c_str(), &probe);
      const int rc =
          sqlite3_exec(probe, "SELECT COUNT(*) FROM settings", nullptr, nullptr, nullptr);
      sqlite3_close(probe);
      if (rc == SQLITE_BUSY) return;
      std::this_thread::sleep_for(10ms);
    }
    fail("the other process did not take the lock");
  }
  ~Holder() {
    const std::string sql = "ROLLBACK;\n";
    (void)!write(input, sql.data(), sql.size());
    close(input);
    waitpid(pid, nullptr, 0);
  }
};

std::vector<int> parse_rows(const std::string& text) {
  std::vector<int> rows;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    rows.push_back(std::atoi(text.substr(start, comma - start).c_str()));
    if (rows.back() <= 0) fail("--rows takes whole numbers joined by commas");
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir;
  std::vector<int> row_counts = {200'000, 1'000'000};
  seconds length{10};
  fs::path frame_path = fs::path(ZARNO_SOURCE_DIR) / "../shared/data/screen-1080p.png";
  if (!fs::exists(frame_path))
    frame_path = fs::path(ZARNO_SOURCE_DIR) / "../../shared/data/screen-1080p.png";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) fail(arg + " needs a value");
    const std::string value = argv[++i];
    if (arg == "--dir") {
      dir = value;
    } else if (arg == "--rows") {
      row_counts = parse_rows(value);
    } else if (arg == "--seconds") {
      length = seconds(std::max(1, std::atoi(value.c_str())));
    } else if (arg == "--frame") {
      frame_path = value;
    } else {
      fail("unknown option " + arg);
    }
  }
  const bool temp = dir.empty();
  if (temp) dir = fs::temp_directory_path() / fmt::format("main_loop_bench-{}", getpid());
  fs::create_directories(dir);

  std::ifstream png_file(frame_path, std::ios::binary);
  if (!png_file) fail("no frame at " + frame_path.string());
  const zarno::Bytes png((std::istreambuf_iterator<char>(png_file)), {});
  auto frame = zarno::decode_png(png);
  if (!frame) fail("cannot decode the frame: " + frame.error());

  zarno::console::Capture quiet;  // the commands' console lines are not the figures
  std::vector<std::string> report;
  bool met = true;
  for (int rows : row_counts) {
    const fs::path db_path = dir / fmt::format("zarno-{}.db", rows);
    {
      auto opened = zarno::Database::open(db_path);
      if (!opened) fail(opened.error());
    }
    seed(db_path, rows);
    auto opened = zarno::Database::open(db_path);
    if (!opened) fail(opened.error());
    auto desktop = zarno::FakeDesktop::create();
    zarno::AppState state = zarno::build_app_state(
        std::move(*opened), desktop->make_tracker(), zarno::SupabaseClient("", ""),
        zarno::ScreenshotCapture{}, zarno::default_config(), zarno::real_clock()->now_utc());
    zarno::commands::CommandRegistry registry;
    zarno::commands::register_builtin_commands(registry);
    zarno::WorkerPool pool("bench-commands");
    zarno::commands::Dispatcher dispatcher(state, registry, pool);

    {
      Scenario alone{&state, &dispatcher, &registry, false, false, false, length, nullptr, {}};
      alone.no_calls = true;
      const Stalls noise = run_scenario(alone);
      report.push_back(
          fmt::format("{:>9} rows  the loop alone (this machine's noise): p50 {:6.2f}  "
                      "p99 {:6.2f}  max {:7.1f} ms",
                      rows, noise.percentile(0.5), noise.percentile(0.99), noise.max()));
    }
    struct Named {
      const char* name;
      bool screenshots;
      bool locked;
    };
    for (const Named& n : {Named{"plain", false, false}, Named{"shots", true, false},
                           Named{"locked", false, true}}) {
      Stalls measured, baseline;
      {
        std::unique_ptr<Holder> holder;
        if (n.locked) holder = std::make_unique<Holder>(db_path);
        Scenario s{&state, &dispatcher, &registry, false, false, false, length, nullptr, {}};
        s.screenshots = n.screenshots;
        s.length = length;
        s.frame = &*frame;
        s.before_drain = [&holder] { holder.reset(); };
        measured = run_scenario(s);
        if (n.locked) holder = std::make_unique<Holder>(db_path);
        s.inline_calls = true;
        s.one_call_only = n.locked;
        s.length = n.locked ? seconds(3) : length;
        baseline = run_scenario(s);
      }
      const bool ok = measured.percentile(0.99) < 50 && measured.max() < 100;
      met = met && ok;
      report.push_back(fmt::format(
          "{:>9} rows  {:<7}  workers: p50 {:6.2f}  p99 {:6.2f}  max {:7.1f} ms   "
          "on the main thread (before): p99 {:7.1f}  max {:7.1f} ms   max ratio {:6.1f}x  {}",
          rows, n.name, measured.percentile(0.5), measured.percentile(0.99), measured.max(),
          baseline.percentile(0.99), baseline.max(),
          baseline.max() / std::max(0.01, measured.max()), ok ? "goal met" : "GOAL MISSED"));
    }
  }
  std::printf(
      "Main-loop stalls while the page's refresh calls run (2 ms timer; goal p99 < 50 ms, "
      "max < 100 ms)\n");
  for (const auto& line : report) std::printf("%s\n", line.c_str());
  std::printf("%s\n", met ? "All goals met." : "Some goals missed.");
  if (temp) {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  return met ? 0 : 1;
}
