// Every way the running program is ended, with tracking on in its own window for a few seconds:
// the seconds it stored afterwards match the seconds worked, and the process exits 0; and a disk
// that fills and is freed while the program works. Each run has
// an X server of its own (so one case can kill it) and, for logind's shutdown, a private system
// bus with python3-dbusmock's logind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/child_process.h"
#include "fixtures/page_inspector.h"
#include "fixtures/private_bus.h"
#include "fixtures/private_x_server.h"
#include "fixtures/scripted_server.h"
#include "fixtures/temp_dir.h"
#include "fixtures/tray_watcher.h"

// Xlib last: its macros would rename names of the headers above.
#include <X11/Xlib.h>
#undef Status
#undef None
#undef Bool
namespace zarno {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr auto kWorked = 8s;

using testing::read_file;

// An X server of the test's own.
struct OwnXServer {
  OwnXServer() : server(testing::start_private_x_server(name, "1600x1000x24")) {}
  std::string run(const std::string& command) const {
    return testing::run_and_read({"/bin/sh", "-c", "DISPLAY=" + name + " " + command});
  }
  std::string name;
  std::unique_ptr<testing::ChildProcess> server;
};

// Asks the window manager protocol's way for the window to close, as a title bar's close button
// does.
void request_close(const std::string& display_name, unsigned long window) {
  Display* display = XOpenDisplay(display_name.c_str());
  ASSERT_NE(display, nullptr);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
}

// One run of the program with tracking started from its page.
struct TrackedRun {
  testing::TempDir tmp;
  OwnXServer x;
  int port = testing::inspector_port();
  std::unique_ptr<testing::ChildProcess> zarno;
  unsigned long window = 0;
  std::string page_path;
  Clock::time_point started;

  std::string log() const {
    return "stdout:\n" + read_file(tmp / "stdout.txt") + "\nstderr:\n" +
           read_file(tmp / "stderr.txt");
  }

  void start(const std::string& system_bus) {
    ASSERT_FALSE(x.name.empty()) << "no X server";
    for (const char* d : {"home", "data", "config", "cache", "cwd", "run"})
      fs::create_directories(tmp / d);
    fs::permissions(tmp / "run", fs::perms::owner_all);
    testing::ChildOptions options;
    options.argv = {std::string(ZARNO_BINARY_DIR) + "/zarno"};
    options.cwd = (tmp / "cwd").string();
    options.stdout_path = (tmp / "stdout.txt").string();
    options.stderr_path = (tmp / "stderr.txt").string();
    options.env = {{"HOME", (tmp / "home").string()},
                   {"DISPLAY", x.name},
                   {"XDG_DATA_HOME", (tmp / "data").string()},
                   {"XDG_CONFIG_HOME", (tmp / "config").string()},
                   {"XDG_CACHE_HOME", (tmp / "cache").string()},
                   {"XDG_RUNTIME_DIR", (tmp / "run").string()},
                   {"DBUS_SYSTEM_BUS_ADDRESS", system_bus},
                   {"NO_AT_BRIDGE", "1"},
                   {"SUPABASE_URL", testing::unused_local_url()},
                   {"PORTAL_URL", testing::unused_local_url()},
                   {"WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:" + std::to_string(port)}};
    zarno = std::make_unique<testing::ChildProcess>(options);
    ASSERT_NE(zarno->pid(), 0);

    const std::string path = testing::inspectable_page_path(port, [&] { return zarno->running(); });
    ASSERT_FALSE(path.empty()) << "the page never became inspectable\n" << log();
    page_path = path;
    // Our window is the one in use: no window manager here gives it the focus.
    std::string id = x.run("xdotool search --onlyvisible --name '^Zarno$' 2>/dev/null | head -1");
    ASSERT_FALSE(id.empty()) << log();
    window = std::stoul(id);
    x.run("xdotool windowfocus --sync " + std::to_string(window));

    testing::PageInspector page(port, path);
    constexpr const char* kStart = R"JS((() => {
      const bridge = window.__zarnoBridge;
      if (!bridge || !window.webkit) return 'no bridge';
      if (!window.__start) {
        window.__start = 'pending';
        const settle = bridge.settle.bind(bridge);
        bridge.settle = (id, ok, value) => {
          if (id !== 910000000) return settle(id, ok, value);
          window.__start = JSON.stringify({ ok, value });
        };
        window.webkit.messageHandlers.zarno.postMessage(
          JSON.stringify({ id: 910000000, cmd: 'start_tracking', args: {} }));
      }
      return window.__start;
    })())JS";
    json answer;
    for (int i = 0; i < 300 && answer.is_null(); ++i) {
      auto value = page.evaluate(kStart);
      if (value && value->is_string() && *value != "no bridge" && *value != "pending") {
        answer = json::parse(value->get<std::string>());
      } else {
        std::this_thread::sleep_for(50ms);
      }
    }
    started = Clock::now();
    ASSERT_EQ(answer.value("ok", false), true) << answer.dump() << "\n" << log();
  }

  // The exit status once the process ended by itself, -1 when it is still running.
  int wait_exit() { return zarno->wait_exit(30s); }

  struct Stored {
    int64_t rows = 0, active = 0, focus = 0, open = 0;
    std::string integrity;
  };
  Stored stored() const {
    Stored s;
    sqlite3* db = nullptr;
    const fs::path path = tmp / "data" / "zarno" / "zarno.db";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return s;
    auto one = [&](const char* sql) {
      sqlite3_stmt* st = nullptr;
      std::string value;
      if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK &&
          sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0) != nullptr)
        value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      sqlite3_finalize(st);
      return value;
    };
    s.rows = std::stoll("0" + one("SELECT COUNT(*) FROM activities"));
    s.active = std::stoll("0" + one("SELECT SUM(duration_seconds) FROM activities"));
    s.focus = std::stoll("0" + one("SELECT SUM(focus_duration_seconds) FROM activities"));
    s.open = std::stoll("0" + one("SELECT COUNT(*) FROM open_activities"));
    s.integrity = one("PRAGMA integrity_check");
    sqlite3_close(db);
    return s;
  }
};

int64_t whole_seconds(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

// Ends the run by `end`, which returns when the end was asked for; then checks the exit and what
// was stored.
void expect_orderly_end(TrackedRun& run, const std::function<void(TrackedRun&)>& end) {
  std::this_thread::sleep_for(kWorked);
  const auto ended = Clock::now();
  end(run);
  const int status = run.wait_exit();
  const auto exited = Clock::now();
  ASSERT_NE(status, -1) << "still running\n" << run.log();
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status) << "\n" << run.log();
  EXPECT_EQ(WEXITSTATUS(status), 0) << run.log();
  const auto s = run.stored();
  EXPECT_EQ(s.integrity, "ok");
  EXPECT_GE(s.rows, 1) << run.log();
  // The time up to the end's request, and no more than the time up to the exit: a loaded machine
  // can take seconds to act on the request, and the program works until it does.
  const int64_t worked = whole_seconds(ended - run.started);
  const int64_t until_exit = whole_seconds(exited - run.started);
  for (int64_t stored : {s.focus, s.active}) {
    EXPECT_GE(stored, worked - 5) << run.log();
    EXPECT_LE(stored, until_exit + 5) << run.log();
  }
  EXPECT_EQ(s.open, 0);
}

std::string no_bus(const TrackedRun& run) {
  return "unix:path=" + (run.tmp / "no-system-bus").string();
}

TEST(ProgramEndE2E, SignalsAndTheWindowsCloseStoreTheActivityInProgress) {
  struct Case {
    const char* name;
    std::function<void(TrackedRun&)> end;
  };
  const auto signal_end = [](int signo) {
    return [signo](TrackedRun& run) { kill(run.zarno->pid(), signo); };
  };
  const Case cases[] = {
      {"SIGTERM", signal_end(SIGTERM)},
      {"SIGINT", signal_end(SIGINT)},
      {"SIGHUP", signal_end(SIGHUP)},
      {"window closed", [](TrackedRun& run) { request_close(run.x.name, run.window); }},
      // The session ends under the program: its display goes away.
      {"X server gone", [](TrackedRun& run) { kill(run.x.server->pid(), SIGKILL); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrackedRun run;
    run.start(no_bus(run));
    if (HasFatalFailure()) return;
    expect_orderly_end(run, c.end);
    if (std::string(c.name) == "X server gone") {
      // The lost display's end removes the tray icon's folder, as every other end does.
      for (const auto& e : fs::directory_iterator(run.tmp / "run"))
        EXPECT_FALSE(e.path().filename().string().starts_with("zarno-tray-")) << e.path() << "\n"
                                                                              << run.log();
    }
  }
}

// A process stopped without notice (SIGSTOP here; a suspend nobody announced or a paused machine
// look the same), or a display that stops answering, stores none of the time it stood still: what
// it stores matches the seconds it worked, within one 5-s pass.
TEST(ProgramEndE2E, AStoppedProcessOrAHungDisplayStoresNoneOfTheTimeItStoodStill) {
  constexpr auto kStopped = 12s;
  struct Case {
    const char* name;
    std::function<pid_t(const TrackedRun&)> stopped;
  };
  const Case cases[] = {
      {"the program stopped", [](const TrackedRun& run) { return run.zarno->pid(); }},
      {"its X server stopped", [](const TrackedRun& run) { return run.x.server->pid(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrackedRun run;
    run.start(no_bus(run));
    if (HasFatalFailure()) return;
    std::this_thread::sleep_for(4s);
    kill(c.stopped(run), SIGSTOP);
    std::this_thread::sleep_for(kStopped);
    kill(c.stopped(run), SIGCONT);
    std::this_thread::sleep_for(6s);
    const auto ended = Clock::now();
    kill(run.zarno->pid(), SIGTERM);
    const int status = run.wait_exit();
    const auto exited = Clock::now();
    ASSERT_NE(status, -1) << "still running\n" << run.log();
    const int64_t worked = whole_seconds(ended - run.started - kStopped);
    const int64_t until_exit = whole_seconds(exited - run.started - kStopped);
    const auto s = run.stored();
    EXPECT_GE(s.rows, 1) << run.log();
    EXPECT_LE(s.focus, until_exit + 5) << run.log();
    EXPECT_GE(s.focus, worked - 5) << run.log();
    EXPECT_LE(s.active, until_exit + 5) << run.log();
  }
}

// Stores that start failing while the program runs (here another process holds the file's write
// lock for 22 s, so each store waits out the 5 s busy timeout and fails, pass after pass) are
// said, once a minute for one cause, though the tracking loop retries them at every pass.
TEST(ProgramEndE2E, StoresThatFailLaterAreSaidOnceAMinute) {
  TrackedRun run;
  run.start(no_bus(run));
  if (HasFatalFailure()) return;
  // The first store of the activity (its checkpoint) comes a pass after the start.
  const fs::path db_path = run.tmp / "data" / "zarno" / "zarno.db";
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &holder), SQLITE_OK);
  sqlite3_busy_timeout(holder, 5000);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::this_thread::sleep_for(22s);
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  kill(run.zarno->pid(), SIGTERM);
  const int status = run.wait_exit();
  ASSERT_NE(status, -1) << "still running\n" << run.log();
  std::istringstream err(read_file(run.tmp / "stderr.txt"));
  std::vector<std::string> failures;
  for (std::string line; std::getline(err, line);) {
    if (line.starts_with("❌ Failed to save the open activity: ") ||
        line.starts_with("❌ Failed to insert activity: "))
      failures.push_back(line);
  }
  ASSERT_EQ(failures.size(), 1u) << run.log();
  EXPECT_TRUE(failures[0].ends_with(": database is locked")) << run.log();
}

// A small file system of its own for the program's data folder (root only: CI runs as root),
// filled with a ballast file and freed on request; unmounted at the end.
struct SmallDisk {
  explicit SmallDisk(fs::path at) : folder(std::move(at)) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    mounted = testing::run_and_read({"/bin/sh", "-c",
                                     "mount -t tmpfs -o size=8m,mode=0700 tmpfs '" +
                                         folder.string() + "' 2>&1 && echo mounted"})
                  .find("mounted") != std::string::npos;
  }
  ~SmallDisk() {
    if (mounted) testing::run_and_read({"umount", "-l", folder.string()});
  }
  // Writes the ballast until the file system refuses more.
  void fill() {
    std::ofstream ballast(folder / "ballast", std::ios::binary);
    const std::string block(64 * 1024, 'x');
    while (ballast.write(block.data(), static_cast<std::streamsize>(block.size())) &&
           ballast.flush()) {
    }
  }
  void free() { fs::remove(folder / "ballast"); }

  fs::path folder;
  bool mounted = false;
};

// The disk fills while the user switches between two windows and is freed later: the time worked
// is stored all the same (within one pass), each stretch once and in order; meanwhile the page
// shows that the disk is full, and the badge goes once writes succeed again.
TEST(ProgramEndE2E, AFullDiskKeepsTheTimeWorkedAndThePageSaysSo) {
  if (geteuid() != 0) GTEST_SKIP() << "a file system of the test's own needs root";
  TrackedRun run;
  SmallDisk disk(run.tmp / "data" / "zarno");
  if (!disk.mounted) GTEST_SKIP() << "no tmpfs could be mounted here";
  run.start(no_bus(run));
  if (HasFatalFailure()) return;
  testing::ChildOptions xterm_options;
  xterm_options.argv = {"xterm", "-geometry", "40x10+900+0"};
  xterm_options.env = {{"DISPLAY", run.x.name}};
  testing::ChildProcess xterm(xterm_options);
  std::string other;
  for (int i = 0; i < 100 && other.empty(); ++i) {
    other = run.x.run("xdotool search --onlyvisible --class xterm 2>/dev/null | head -1");
    if (other.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(other.empty()) << "no xterm";
  other = std::to_string(std::stoul(other));
  const std::string ours = std::to_string(run.window);

  testing::PageInspector page(run.port, run.page_path);
  ASSERT_TRUE(page.evaluate("(() => { const b = document.querySelector('.demo-btn'); if (b) "
                            "b.click(); return true; })()"));
  const std::string badge =
      "(document.querySelector('.store-issue-badge') || {}).textContent || ''";
  // Switches the focus every 6 s for `span`; stops early once `until` holds in the page. Each
  // window stays in front longer than the 5 s pass, so every stretch is seen (at 4 s a pass could
  // fall on the same window twice and merge two stretches into one row).
  int switches = 0;
  const auto work = [&](std::chrono::seconds span, const std::function<bool()>& until) {
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
      run.x.run("xdotool windowfocus --sync " + (++switches % 2 == 1 ? other : ours));
      for (int i = 0; i < 12; ++i) {
        if (until && until()) return true;
        std::this_thread::sleep_for(500ms);
      }
    }
    return false;
  };
  const auto page_text = [&] {
    auto v = page.evaluate(badge);
    return v && v->is_string() ? v->get<std::string>() : std::string();
  };

  work(8s, {});
  disk.fill();
  // The page asks for the tracker's health every 30 s; however soon the badge comes, the user
  // goes on switching for two more stretches while the disk is full, and two after it is freed.
  const bool shown = work(45s, [&] { return page_text().starts_with("⚠️ Disk full"); });
  EXPECT_TRUE(shown) << run.log();
  work(12s, {});
  disk.free();
  const bool gone = work(45s, [&] { return page_text().empty(); });
  EXPECT_TRUE(gone) << page_text() << "\n" << run.log();
  work(12s, {});

  const auto ended = Clock::now();
  kill(run.zarno->pid(), SIGTERM);
  const int status = run.wait_exit();
  const auto exited = Clock::now();
  ASSERT_NE(status, -1) << "still running\n" << run.log();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run.log();
  const auto s = run.stored();
  EXPECT_EQ(s.integrity, "ok");
  EXPECT_EQ(s.open, 0);
  EXPECT_GE(s.rows, 4) << run.log();
  const int64_t worked = whole_seconds(ended - run.started);
  EXPECT_GE(s.focus, worked - 5) << run.log();
  EXPECT_LE(s.focus, whole_seconds(exited - run.started) + 5) << run.log();
  EXPECT_NE(read_file(run.tmp / "stderr.txt").find(": database or disk is full"), std::string::npos)
      << run.log();
  EXPECT_NE(read_file(run.tmp / "stdout.txt").find(" kept in memory while the database could not be written"),
            std::string::npos)
      << run.log();

  // Each stretch once: no row starts before the one before it ended.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((disk.folder / "zarno.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT COUNT(*) FROM activities a JOIN activities b ON b.id > a.id "
                               "AND unixepoch(b.timestamp) < unixepoch(a.timestamp) + "
                               "a.focus_duration_seconds",
                               -1, &st, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int64(st, 0), 0) << "overlapping rows\n" << run.log();
  sqlite3_finalize(st);
  sqlite3_close(db);
}

TEST(ProgramEndE2E, TheTraysQuitStoresTheActivityInProgress) {
  testing::FakeWatcher watcher;
  ASSERT_TRUE(watcher.owned()) << "the session bus has a tray host already";
  TrackedRun run;
  run.start(no_bus(run));
  if (HasFatalFailure()) return;
  std::string name, path;
  ASSERT_TRUE(watcher.wait_item(name, path, 30s)) << run.log();
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  const std::string menu = testing::tray_menu_path(bus, name, path);
  std::vector<testing::MenuItemSeen> items;
  for (int i = 0; i < 100 && items.size() != 9; ++i) {
    items = testing::menu_items(bus, name, menu);
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(items.size(), 9u);
  ASSERT_EQ(items.back().label, "❌ Quit Zarno");
  expect_orderly_end(run, [&](TrackedRun&) { testing::click(bus, name, menu, items.back().id); });
}

TEST(ProgramEndE2E, LogindsShutdownWaitsForTheSaveThroughADelayLock) {
  testing::PrivateBus system_bus;
  if (!system_bus.ok()) GTEST_SKIP() << "dbus-daemon not available";
  ASSERT_TRUE(system_bus.start_logind_mock());
  TrackedRun run;
  run.start(system_bus.address());
  if (HasFatalFailure()) return;
  // While tracking, one delay lock for shutdown and sleep is held.
  const auto inhibitors = [&] {
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        system_bus.client(), "org.freedesktop.login1", "/org/freedesktop/login1",
        "org.freedesktop.login1.Manager", "ListInhibitors", nullptr, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply == nullptr) return std::string("no reply");
    g_autofree gchar* text = g_variant_print(reply, FALSE);
    return std::string(text);
  };
  std::string held;
  for (int i = 0; i < 100 && held.find("delay") == std::string::npos; ++i) {
    held = inhibitors();
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_NE(held.find("('shutdown:sleep', 'Zarno', 'Saving the activity in progress', 'delay'"),
            std::string::npos)
      << held;
  expect_orderly_end(run, [&](TrackedRun&) {
    ASSERT_TRUE(system_bus.call_logind(
        "/org/freedesktop/login1", "org.freedesktop.DBus.Mock", "EmitSignal",
        "('org.freedesktop.login1.Manager', 'PrepareForShutdown', 'b', [<true>])"));
  });
}

}  // namespace
}  // namespace zarno
