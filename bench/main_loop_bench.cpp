// Main-loop latency benchmark: how long the GTK main thread (here a GLib main loop, the same
// default main context the window runs on) is kept from its events while the page's refresh
// calls run through the real dispatcher against a seeded database.
//
//   main_loop_bench [--dir FOLDER] [--rows N,N...] [--seconds S] [--frame PNG]
//                   [--scenarios plain,shots,locked,webview]
//
// The rows are 10,000 activities a day back from now. For each row count (default 200,000 and
// 1,000,000) the scenarios run for S seconds each (default 10):
//   plain       the page's refresh calls once a second (the page itself calls them every 30 s);
//   shots       the same, with a screenshot of the 1080p frame captured and stored every 3 s;
//   locked      the same, with another process holding the database (exclusive locking mode,
//               BEGIN EXCLUSIVE: readers wait too) for the whole scenario.
// A 2 ms timer on the main loop records how late each of its turns comes (the stall). The answers
// are settled as the window settles them: the settle call is built on the answering thread and
// copied once on the main thread (the hand-over to the web view). Beside every scenario runs the
// baseline: the same calls run within the call on the main thread, as synchronous commands ran
// before; in the locked scenario the baseline makes one get_recent_activities call only, since
// each of its calls stalls for the whole busy timeout.
//
// webview    the real window: GTK with a WebKit web view under the X display (run it under
//            `xvfb-run -a -s "-screen 0 1920x1080x24"`; the bench starts openbox on it), its page
//            calling get_recent_activities(10000), yesterday's get_activities_for_date (10,000
//            rows), the refresh after the newest id and get_screenshot_stats one after another,
//            with a pause of 100 ms between rounds. A 2 ms timer on the GTK main loop records the
//            stalls while the answers are handed to the page. Beside it the baseline: every
//            answer settled inside a script run in the page (as before), however large. The page
//            reports each call's answer time (call to settled promise). The shell traces its
//            main loop in both runs (ZARNO_MAIN_LOOP_TRACE_MS=20): its turns over 20 ms (the loop
//            busy) and its late wake-ups (the loop idle, its thread waiting for a core) tell a
//            stall of the program's from one of the machine's.
//
// Goal: main-loop stalls p99 < 50 ms and max < 100 ms in every scenario; in the web view the
// refresh with nothing new answers in < 20 ms.
#include <brotli/encode.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <signal.h>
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

#include "app/program_context.h"
#include "commands/builtin_commands.h"
#include "commands/command_args.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "db/database.h"
#include "platform/linux/linux_services.h"
#include "platform/linux/xdg_folders.h"
#include "platform/page_call.h"
#include "screenshot/image_codec.h"
#include "screenshot/screenshot_capture.h"
#include "shell/bridge_protocol.h"
#include "shell/main_thread.h"
#include "shell/shell_builder.h"
#include "state/app_state.h"
#include "state/config.h"
#include "supabase/supabase_client.h"
#include "testing/fake_desktop.h"
#include "testing/fake_screen_source.h"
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
// 10,000 a day (one every 8.64 s) back from now.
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
                     "|| ' seconds'), ?2, ?3, 20, 1, ?4)",
                     -1, &insert, nullptr);
  for (int i = have; i < rows; ++i) {
    const std::string minutes = std::to_string(-(int64_t{rows - i} * 864 / 100));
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

// The window's reply: the settle call is built on the answering thread; the main thread copies its
// value once (the web view's share of the hand-over) and counts the answer.
class SettleReply : public zarno::platform::ReplySink {
 public:
  SettleReply(uint64_t id, std::shared_ptr<std::atomic<int>> answered)
      : id_(id), answered_(std::move(answered)) {}
  void resolve(json value) override { send(zarno::shell::settle_call(id_, true, value)); }
  void reject(json value) override { send(zarno::shell::settle_call(id_, false, value)); }
  void resolve_json_text(std::string text) override {
    send(zarno::shell::settle_call_json_text(id_, std::move(text)));
  }

 private:
  void send(zarno::shell::PageCall call) {
    zarno::shell::run_on_main([answered = answered_, call = std::move(call)] {
      std::string handed(std::get<std::string>(call.args.back().second));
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
// The shell's main-loop trace (see main_loop_trace.h) is on in the web-view runs, from this long.
constexpr const char* kTraceMs = "20";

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
      zarno::platform::InvokeRequest request;
      request.command = call.name;
      request.body = call.args;
      request.reply = zarno::platform::Reply(std::make_shared<SettleReply>(next_id++, answered));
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
  // Destroyed with the scenario: a round must not fire into the next one.
  GSource* rounds = g_timeout_source_new(1000);
  g_source_set_callback(
      rounds,
      [](gpointer p) -> gboolean {
        auto* c = static_cast<RoundCtx*>(p);
        (*c->send)();
        return c->once ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
      },
      &round_ctx, nullptr);
  g_source_attach(rounds, nullptr);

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
  g_source_destroy(rounds);
  g_source_unref(rounds);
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
    // Readers of a WAL file wait only for a connection in exclusive locking mode.
    const std::string sql =
        "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; DELETE FROM sync_queue;\n";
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

// The bench page: the bridge's protocol (as web/src/bridge.ts speaks it) and the page's calls.
constexpr const char* kPageHtml =
    "<!doctype html><html><head><meta charset=utf-8><title>bench</title>"
    "<script type=module src='./bench.js'></script></head><body>bench</body></html>";
constexpr const char* kPageJs = R"JS(
const pending = new Map();
let nextId = 1;
window.__zarnoBridge = {
  settle(id, ok, value) {
    const p = pending.get(id);
    pending.delete(id);
    if (p) ok ? p.resolve(value) : p.reject(value);
  },
  fetch(id, url) {
    const p = pending.get(id);
    pending.delete(id);
    fetch(url, { cache: 'no-store' }).then((r) => r.json()).then(p.resolve, p.reject);
  },
  emit() {},
};
const invoke = (cmd, args) =>
  new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    window.webkit.messageHandlers.zarno.postMessage(JSON.stringify({ id, cmd, args }));
  });
const timed = async (list, cmd, args) => {
  const start = performance.now();
  const value = await invoke(cmd, args);
  list.push(performance.now() - start);
  return value;
};
const t = { recent: [], date: [], refresh: [], stats: [], sizes: {} };
await invoke('bench_start', {});
const end = performance.now() + SECONDS * 1000;
while (performance.now() < end) {
  const list = await timed(t.recent, 'get_recent_activities', { limit: 10000 });
  const day = await timed(t.date, 'get_activities_for_date', { date: 'DATE' });
  let newest = 0;
  for (const a of list) newest = Math.max(newest, a.id);
  await timed(t.refresh, 'get_recent_activities', { limit: 10000, afterId: newest });
  await timed(t.stats, 'get_screenshot_stats', {});
  if (!t.sizes.recent) {
    t.sizes = { recent: JSON.stringify(list).length, date: JSON.stringify(day).length,
                rows: list.length, dayRows: day.length };
  }
  await new Promise((r) => setTimeout(r, 100));
}
await invoke('bench_report', { message: JSON.stringify(t) });
)JS";

std::string brotli(const std::string& plain) {
  size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 16;
  std::string out(size, '\0');
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, plain.size(),
                        reinterpret_cast<const uint8_t*>(plain.data()), &size,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

struct WebRun {
  Stalls stalls;
  json times;  // the page's answer times by call, ms
  bool ran = false;
};

double page_percentile(const json& list, double p) {
  Stalls s;
  for (const auto& v : list) s.ms.push_back(v.get<double>());
  return s.percentile(p);
}

// What the shell's main-loop trace wrote in one run: its turns over the limit (the loop busy)
// and its late wake-ups (the loop idle, its thread waiting for a core), each with the longest.
std::string trace_summary(const std::vector<std::string>& lines) {
  size_t turns = 0, wakes = 0;
  double longest_turn = 0, latest_wake = 0;
  std::string longest;
  for (const std::string& line : lines) {
    if (line.starts_with("main loop: a turn of ")) {
      ++turns;
      const double ms = std::atof(line.c_str() + 21);
      if (ms > longest_turn) longest_turn = ms, longest = line.substr(11);
    } else if (line.starts_with("main loop: woke ")) {
      ++wakes;
      latest_wake = std::max(latest_wake, std::atof(line.c_str() + 16));
    }
  }
  return fmt::format("{} turns over {} ms, {} late wake-ups (latest {:.1f} ms); the longest: {}",
                     turns, kTraceMs, wakes, latest_wake, longest.empty() ? "-" : longest);
}

// One run of the real window: the page's calls for `length`, answers larger than
// `script_answer_limit` fetched by the page.
WebRun run_web_view(zarno::commands::Dispatcher& dispatcher, seconds length,
                    size_t script_answer_limit) {
  const std::string yesterday = zarno::to_rfc3339(zarno::real_clock()->now_utc() - hours(24))
                                    .substr(0, 10);
  std::string script = kPageJs;
  script.replace(script.find("SECONDS"), 7, std::to_string(length.count()));
  script.replace(script.find("DATE"), 4, yesterday);
  const std::string html = kPageHtml;
  const std::string html_z = brotli(html), script_z = brotli(script);
  const zarno::shell::EmbeddedAsset entries[] = {
      {"/index.html", "text/html", reinterpret_cast<const uint8_t*>(html_z.data()), html_z.size(),
       html.size()},
      {"/bench.js", "text/javascript", reinterpret_cast<const uint8_t*>(script_z.data()),
       script_z.size(), script.size()},
  };
  const zarno::shell::AssetTable table{entries};
  zarno::shell::AppContext context = zarno::build_app_context();
  context.assets = &table;
  context.script_answer_limit = script_answer_limit;

  WebRun run;
  struct Sampler {
    bool on = false;
    steady_clock::time_point last;
    Stalls* stalls;
  } sampler{false, {}, &run.stalls};
  guint timer = g_timeout_add(
      static_cast<guint>(kTick.count()),
      [](gpointer p) -> gboolean {
        auto* s = static_cast<Sampler*>(p);
        const auto now = steady_clock::now();
        if (s->on) {
          const double late = duration<double, std::milli>(now - s->last - kTick).count();
          s->stalls->ms.push_back(std::max(0.0, late));
        }
        s->last = now;
        return G_SOURCE_CONTINUE;
      },
      &sampler);
  zarno::shell::ShellBuilder builder(std::make_shared<zarno::XdgFolders>());
  builder.invoke_handler([&](zarno::platform::InvokeRequest r) {
    if (r.command == "bench_start") {
      sampler.on = true;
      sampler.last = steady_clock::now();
      r.reply.resolve(nullptr);
      return true;
    }
    if (r.command == "bench_report") {
      sampler.on = false;
      run.times = json::parse(std::get<json>(r.body).at("message").get<std::string>());
      run.ran = true;
      r.reply.resolve(nullptr);
      gtk_main_quit();
      return true;
    }
    return dispatcher.invoke_handler(std::move(r));
  });
  // A page that stops calling must not hang the bench.
  guint guard = g_timeout_add_seconds(
      static_cast<guint>(length.count() + 120), [](gpointer) -> gboolean {
        std::fprintf(stderr, "main_loop_bench: the page did not report in time\n");
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  auto ran = builder.run(std::move(context));
  g_source_remove(timer);
  if (run.ran) g_source_remove(guard);
  if (!ran) fail(ran.error());
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  return run;
}

// A window manager on the bench's display, as on a desktop; ended with the bench.
struct WindowManager {
  pid_t pid = -1;
  WindowManager() {
    pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execlp("openbox", "openbox", "--sm-disable", nullptr);
      _exit(127);
    }
    std::this_thread::sleep_for(500ms);
  }
  ~WindowManager() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
};

size_t context_limit() { return zarno::shell::AppContext{}.script_answer_limit; }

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
  std::string scenarios = "plain,shots,locked,webview";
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
    } else if (arg == "--scenarios") {
      scenarios = value;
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

  auto wanted = [&](std::string_view name) {
    return ("," + scenarios + ",").find(fmt::format(",{},", name)) != std::string::npos;
  };
  const char* display = std::getenv("DISPLAY");
  const bool web_view = wanted("webview") && display != nullptr && *display != '\0';
  std::unique_ptr<WindowManager> window_manager;
  if (web_view) {
    // The page's own data stays in the bench's folder.
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    window_manager = std::make_unique<WindowManager>();
  }
  zarno::console::Capture quiet;  // the commands' console lines are not the figures
  if (web_view) setenv("ZARNO_MAIN_LOOP_TRACE_MS", kTraceMs, 1);
  std::vector<std::string> report;
  bool met = true;
  // The session's own sources, chosen once as start-up does.
  const zarno::LinuxServices services = zarno::make_linux_services();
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
    zarno::commands::register_builtin_commands(registry,
                                               zarno::commands::CommandServices{services.os});
    zarno::WorkerPool pool("bench-commands");
    zarno::commands::Dispatcher dispatcher(state, registry, pool);

    {  // always: the loop alone gives the machine's noise beside every figure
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
      if (!wanted(n.name)) continue;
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
    if (wanted("webview") && !web_view) {
      report.push_back(fmt::format(
          "{:>9} rows  webview  skipped: no display (run under xvfb-run -a -s \"-screen 0 "
          "1920x1080x24\")",
          rows));
    } else if (web_view) {
      quiet.clear();
      const WebRun before = run_web_view(dispatcher, length, SIZE_MAX);
      const std::string before_trace = trace_summary(quiet.out_lines());
      quiet.clear();
      const WebRun after = run_web_view(dispatcher, length, context_limit());
      const std::string after_trace = trace_summary(quiet.out_lines());
      const json& sizes = after.times["sizes"];
      report.push_back(fmt::format(
          "{:>9} rows  webview  answers: recent {} rows {:.1f} MB, yesterday {} rows {:.1f} MB "
          "(as the page holds them)",
          rows, sizes.value("rows", 0), sizes.value("recent", 0) / 1e6, sizes.value("dayRows", 0),
          sizes.value("date", 0) / 1e6));
      const bool ok = after.stalls.percentile(0.99) < 50 && after.stalls.max() < 100;
      const double refresh_p99 = page_percentile(after.times["refresh"], 0.99);
      met = met && ok && refresh_p99 < 20;
      report.push_back(fmt::format(
          "{:>9} rows  webview  main loop: large answers fetched: p50 {:6.2f}  p99 {:6.2f}  max "
          "{:7.1f} ms   in a script (before): p99 {:7.1f}  max {:7.1f} ms   max ratio {:6.1f}x  "
          "{}",
          rows, after.stalls.percentile(0.5), after.stalls.percentile(0.99), after.stalls.max(),
          before.stalls.percentile(0.99), before.stalls.max(),
          before.stalls.max() / std::max(0.01, after.stalls.max()),
          ok ? "goal met" : "GOAL MISSED"));
      report.push_back(fmt::format("{:>9} rows  webview  main-loop trace, fetched: {}", rows,
                                   after_trace));
      report.push_back(fmt::format("{:>9} rows  webview  main-loop trace, in a script: {}", rows,
                                   before_trace));
      for (const char* call : {"recent", "date", "refresh", "stats"}) {
        const bool goal = std::string_view(call) == "refresh";
        const double p99 = page_percentile(after.times[call], 0.99);
        report.push_back(fmt::format(
            "{:>9} rows  webview  answer time {:<8} p50 {:7.1f}  p99 {:7.1f} ms ({} calls)   "
            "before: p50 {:7.1f}  p99 {:7.1f} ms{}",
            rows, call, page_percentile(after.times[call], 0.5), p99, after.times[call].size(),
            page_percentile(before.times[call], 0.5), page_percentile(before.times[call], 0.99),
            goal ? (p99 < 20 ? "   goal < 20 ms met" : "   goal < 20 ms MISSED") : ""));
      }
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
