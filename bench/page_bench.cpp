// Page benchmark: what the real window costs a user with a busy day or a long history. The
// program runs under the current X server with a window manager (openbox, started here unless
// --no-wm) that gives its window the focus, in folders of its own, on a database seeded with
// activities (10,000 by default, on the last seven hours: a day of short switches; or over a week),
// optionally behind a long history of older rows; its page is driven through WebKit's remote
// inspector, which is disconnected while idle CPU and memory are read, since an attached inspector
// makes the page do work of its own.
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/page_bench
//       [--activities N] [--week] [--history N] [--idle-seconds S] [--refreshes N]
//       [--screenshots N] [--memory-minutes M [--memory-probes M1,M2,.. [--memory-probe-dir DIR]]]
//       [--no-wm] [--no-trace] [--startup-only] [--gaps-only] [--program PATH]
//       [--phase-trace MS [--phase-trace-file PATH]] [--work-minutes M [--work-every S]]
//       [--paint-probe FILE [--paint-pictures DIR]]
//
// --work-minutes M measures, in place of the figures below, M minutes of a working hour: the
// tracker's two new rows before each of the page's own refreshes (every 30 s), or, with
// --work-every S, an hour compressed: the rows and a refresh every S seconds, beside the page's
// own, on the seeded day (use --activities 1400 for a dense working day): each refresh's CPU in
// all the program's processes, the web process's share of a core minute by minute and whether it
// grows (the run exits 1 when a goal is missed); at the page's pace, beside each refresh, the
// same window's update for one pixel changed halfway to the next (what drawing any change costs;
// its few ms a minute are in the web process's share); with
// --phase-trace MS, the tasks of one such refresh first; --overlay-css RULES goes into the page.
// --memory-probes reads, at those minutes of the long run, where the web process's memory sits
// (memory_probe.h: WebKit's categories, the page's and its workers' JS heaps by class after a
// full collection, private pages by mapping), each beside the probe before it and the last beside
// the first; the raw snapshots and class tables go to DIR (page_bench-memory), and
// bench/heap_snapshot_diff.py tells what holds the cells new between two snapshots. The inspector
// is attached for each probe, and its collection frees what was due anyway: the samples just after
// a probe read lower.
// --phase-trace MS records the start-up, the category change, each phase of figure 1 and one refresh with
// WebKit's timeline and script profiler and prints each task over MS ms with its time by kind and
// its most sampled functions and the marks set at its steps (the demo mode's click)
// (--phase-trace-file PATH: the records, one JSON line each; a traced run's own figures read
// higher); --startup-only stops after the start-up's figures; --gaps-only measures figure 1
// alone (no CPU, memory or overlay figures), for quick runs paired with another build; --program
// runs another build of the program (a copy of the one before a change, for runs paired on the
// same load); --no-trace runs the program without its main-loop trace.
//
// Figures, each beside its goal:
//   1. the page's own thread: the worst gap of a 10 ms page timer (a late timer is a frozen page)
//      through start-up, the refreshes, a category change and its refresh, Settings and All
//      Activity in and out by Escape, a search, the week view and Today, each phase beside the
//      same timer's worst gap in the bare window over the same span; the start-up's in two
//      parts, the page's load with the login overlay until it stands still and a user has read
//      it (1.5 s), and the day's opening after the demo mode's click. The run exits 1 when a
//      goal is missed;
//   2. the GTK main loop: round trips of _NET_WM_PING sent to the window every 50 ms from outside
//      (GTK answers it on its main loop), p99 and max over start-up, the category change with its
//      full read and the week view (the pings stop while CPU is read: they wake the loop); beside
//      them the baseline: a bare window (below) open the whole time and pinged at the same time,
//      so a busy machine's share of the figure shows, and the ratio to it. Both programs trace
//      their main loop's turns over 20 ms (ZARNO_MAIN_LOOP_TRACE_MS): their count and the longest
//      ones, with the program's own work in each, are printed below the figure;
//   3. one refresh with nothing new (the page's focus refresh: the activity list after the newest
//      id, and the tracking health): the answer time seen by the page, web-process CPU in ms and
//      the program's beside it, medians of the runs; the CPU with no inspector attached (the
//      page is told to refresh, then left alone), and beside it the same through the inspector;
//   3b. the screenshot counts (get_screenshot_stats) as the page asks for them, with N screenshots
//      of 20 KB in the file (100,000 by default): the answer time seen by the page, median of five
//      calls and the first one;
//   4. idle dashboard: CPU of all the program's processes together over S seconds, as % of one
//      core, refreshes included, after 20 s in which the dashboard settles (printed beside it);
//   5. web-process private memory (private dirty pages; clean ones beside) with the week shown,
//      beside a bare window: the same shell and bundle with no program behind the page (every
//      command unanswered), measured first in the same run; with --memory-minutes, its slope over
//      that long a run of the day dashboard, in MiB an hour (fitted after the first 5 minutes);
//   6. the login overlay with its e-mail field focused and the window focused by the window
//      manager: CPU of all processes beside the bare window showing the same overlay with the same
//      focus, and the floor: that window with nothing but one focused text field. The overlays are
//      read over 15 s once they have stood 8 s: what a page's start leaves to do (its engine's
//      compilers, collector and allocators catching up, 20-70 ms a second in the first seconds)
//      is the start-up's, and the floor's page is long past it. The span ends before the
//      program's first 30 s refresh, whose cost is figure 3's. Each is the median of three rounds,
//      a bare window and a fresh program in turn.
// The machine's load average is printed at the start and the end: the figures of a busy machine
// read differently from a quiet one's.
// CPU comes from each process's CPU-time clock (nanoseconds; all its threads). CPU figures on a
// shared machine are noisy: the bare window is the control, measured in the same run.
#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/program_context.h"
#include "fixtures/child_process.h"
#include "fixtures/real_window.h"
#include "memory_probe.h"
#include "page_trace.h"
#include "platform/linux/xdg_folders.h"
#include "proc_stats.h"
#include "shell/shell_builder.h"
#include "util/time_text.h"
#include "wm_ping.h"  // last: Xlib's macros

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zarno::bench::process_cpu_seconds;
using zarno::bench::WmPingSampler;
using zarno::testing::RealWindow;

struct Options {
  int activities = 10000;
  bool week = false;
  int history = 0;
  int screenshots = 100000;
  int idle_seconds = 60;
  int refreshes = 5;
  int memory_minutes = 0;
  // --memory-probes 5,25,45: at those minutes of the long run, where the memory sits (the inspector
  // attached for the probe, then dropped), kept in --memory-probe-dir.
  std::vector<int> memory_probes;
  std::string memory_probe_dir = "page_bench-memory";
  bool window_manager = true;
  // Extra style rules for the login overlay's run, to try what stops its caret's repaints.
  std::string overlay_css;
  bool overlay_only = false;
  // Stops after start-up (with --phase-trace: to look into the start-up's long tasks).
  bool startup_only = false;
  // The page thread's figures alone (the phases and their bare window beside them): runs paired
  // with another build's (--program) go quicker without the CPU, memory and overlay figures.
  bool gaps_only = false;
  std::string paint_probe;     // --paint-probe FILE: each line's rules, their paint a frame
  std::string paint_pictures;  // --paint-pictures DIR: the window with each line's rules
  // With --phase-trace MS: the page's tasks over MS ms in the start-up, the category change and the
  // week view, and what they spent their time on (the traced run's own figures read higher).
  double trace_ms = 0;
  std::string trace_file;  // --phase-trace-file PATH: the long tasks' records, one JSON line each
  // --work-minutes M: instead of the phases, M minutes of work compressed from an hour (below).
  int work_minutes = 0;
  int work_every_seconds = 0;  // 0: the page's own refresh, every 30 s
};

// The trace of the phase in hand, when one is asked for.
std::optional<zarno::bench::PageTrace> trace;

// Waits `span`; while a trace records, reads it meanwhile.
void pause(RealWindow& w, std::chrono::milliseconds span) {
  if (trace && w.inspector())
    trace->wait(*w.inspector(), span);
  else
    std::this_thread::sleep_for(span);
}

void start_trace(RealWindow& w, double threshold_ms, const std::string& dump) {
  if (threshold_ms <= 0 || !w.inspector()) return;
  trace.emplace(threshold_ms, dump);
  trace->start(*w.inspector());
}

void print_trace(RealWindow& w, const std::string& title) {
  if (!trace || !w.inspector()) return;
  trace->stop_and_print(*w.inspector(), title);
  trace.reset();
}

// The process and everything it started, found through the parent ids in /proc.
std::vector<pid_t> process_tree(pid_t root) {
  std::map<pid_t, pid_t> parent;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string line;
    if (!std::getline(in, line) || line.rfind(')') == std::string::npos) continue;
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    parent[std::stoi(name)] = ppid;
  }
  std::vector<pid_t> tree{root};
  for (size_t i = 0; i < tree.size(); ++i)
    for (const auto& [pid, ppid] : parent)
      if (ppid == tree[i]) tree.push_back(pid);
  return tree;
}

std::string command_name(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// The WebKit web process among the tree of `root` (its command name is cut to 15 characters).
std::optional<pid_t> web_process(pid_t root) {
  for (pid_t pid : process_tree(root))
    if (command_name(pid).starts_with("WebKitWebProces")) return pid;
  return std::nullopt;
}

// The pages of the process that no other process maps, in MiB: clean ones (code and data of files
// that no other process happens to map at the moment, so they come and go between runs) and dirty
// ones (its heaps and the files' pages it wrote), the figure the goal is set for.
struct PrivateMemory {
  double clean = 0, dirty = 0;
  double total() const { return clean + dirty; }
};

PrivateMemory private_memory(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  PrivateMemory m;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string key;
    double kib = 0;
    if (!(fields >> key >> kib)) continue;
    if (key == "Private_Clean:") m.clean += kib / 1024;
    if (key == "Private_Dirty:") m.dirty += kib / 1024;
  }
  return m;
}

std::string memory_text(const PrivateMemory& m) {
  return fmt::format("{:.0f} MiB clean + {:.0f} MiB dirty", m.clean, m.dirty);
}

[[noreturn]] void fail(const std::string& what, const std::string& log = {}) {
  std::fprintf(stderr, "page_bench: %s\n%s\n", what.c_str(), log.c_str());
  std::exit(1);
}

// The program's processes' CPU over `span`, as % of one core, all together and by process name.
struct CpuShare {
  double all = 0;
  std::map<std::string, double> by_process;
};

CpuShare cpu_percent_over(pid_t root, std::chrono::seconds span) {
  std::map<pid_t, double> start;
  for (pid_t pid : process_tree(root)) start[pid] = process_cpu_seconds(pid).value_or(0);
  std::this_thread::sleep_for(span);
  CpuShare share;
  for (pid_t pid : process_tree(root)) {
    const double used = process_cpu_seconds(pid).value_or(0) - start[pid];
    const double percent = used / static_cast<double>(span.count()) * 100;
    share.all += percent;
    share.by_process[pid == root ? "program" : command_name(pid)] += percent;
  }
  return share;
}

std::string breakdown(const CpuShare& share) {
  std::string text;
  for (const auto& [name, percent] : share.by_process)
    text += fmt::format("{}{} {:.2f} %", text.empty() ? "" : ", ", name, percent);
  return text;
}

// The bare window: the program's shell and bundle, every command answered "not found".
int run_bare_window() {
  zarno::shell::ShellBuilder builder(std::make_shared<zarno::XdgFolders>());
  builder.invoke_handler([](zarno::platform::InvokeRequest) { return false; });
  auto ran = builder.run(zarno::build_app_context());
  return ran ? 0 : 1;
}

struct Bare {
  PrivateMemory memory;
  CpuShare idle;
  CpuShare plain_field;
};

// The bare window on its login overlay (the page finds no program, so it offers the login with
// the e-mail field focused), driven like the program: inspected, then left alone.
void focus_window(RealWindow& w);

// How long the login overlay stands before its CPU is read, in the program and in the bare window.
constexpr auto kOverlaySettles = 8s;

Bare measure_bare_window(const std::string& self) {
  RealWindow w;
  if (!w.start({}, {self, "--bare-window"}))
    fail("the bare window's page never became inspectable", w.log());
  focus_window(w);
  if (!w.wait_until("document.activeElement === document.querySelector('#login-email')", 60s))
    fail("the bare window shows no login overlay", w.log());
  const auto web = web_process(w.pid());
  if (!web) fail("the bare window started no web process");
  w.disconnect();
  std::this_thread::sleep_for(kOverlaySettles);
  Bare b;
  b.memory = private_memory(*web);
  b.idle = cpu_percent_over(w.pid(), 15s);
  // The floor: the same window showing nothing but one focused text field (its caret blinks).
  if (!w.reconnect()) fail("the bare window's inspector was lost", w.log());
  w.evaluate(
      "document.documentElement.innerHTML = '<body style=\"background:#08080e\">"
      "<input id=plain></body>', document.getElementById('plain').focus(), true");
  if (!w.wait_until("document.activeElement === document.getElementById('plain')"))
    fail("the plain field took no focus", w.log());
  w.disconnect();
  std::this_thread::sleep_for(2s);
  b.plain_field = cpu_percent_over(w.pid(), 15s);
  return b;
}

struct RefreshCost {
  double web_ms = 0, program_ms = 0;
};

// One focus refresh: CPU from the event until the web process has been quiet for half a second,
// less what the same span costs idle.
RefreshCost measure_refresh(RealWindow& w, pid_t web, double web_idle_per_s,
                            double program_idle_per_s) {
  const pid_t program = w.pid();
  const auto t0 = std::chrono::steady_clock::now();
  const double web0 = process_cpu_seconds(web).value_or(0);
  const double program0 = process_cpu_seconds(program).value_or(0);
  if (!w.evaluate("window.dispatchEvent(new Event('focus')), true")) fail("no refresh", w.log());
  double last = web0;
  auto quiet_since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - quiet_since < 500ms &&
         std::chrono::steady_clock::now() - t0 < 20s) {
    std::this_thread::sleep_for(50ms);
    const double now = process_cpu_seconds(web).value_or(0);
    if (now - last > 0.011) quiet_since = std::chrono::steady_clock::now();
    last = now;
  }
  const double span =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() - 0.5;
  RefreshCost c;
  c.web_ms = std::max(0.0, (last - web0 - web_idle_per_s * span) * 1000);
  c.program_ms = std::max(
      0.0,
      (process_cpu_seconds(program).value_or(0) - program0 - program_idle_per_s * span) * 1000);
  return c;
}

// Refreshes as the window's focus starts them, with no inspector attached (an attached one costs
// the page work of its own in every task, and a user has none): the page is told to refresh
// `count` times, two and a half seconds apart, and left alone. Each costs the CPU of the second
// from just before it less that of the second before that, in which nothing was asked of the
// page (the inspector's leaving leaves the page work of its own for some seconds, fading; idle
// alone is not the control). One more refresh goes first, not counted: the first after the
// inspector leaves costs 70-140 ms where the next ones cost 8-18. Reconnects the inspector.
std::vector<RefreshCost> detached_refreshes(RealWindow& w, pid_t web, int count) {
  constexpr auto lead = 4000ms, every = 2500ms, slot = 1000ms;
  if (!w.reconnect()) fail("inspector lost", w.log());
  w.evaluate(
      fmt::format("(() => {{ for (let i = 0; i < {}; i++) setTimeout(() => "
                  "window.dispatchEvent(new Event('focus')), {} + i * {}); return true; }})()",
                  count + 1, lead.count(), every.count()));
  const auto t0 = std::chrono::steady_clock::now();
  w.disconnect();
  const auto cpu = [&] {
    return std::pair{process_cpu_seconds(web).value_or(0),
                     process_cpu_seconds(w.pid()).value_or(0)};
  };
  std::vector<RefreshCost> costs;
  for (int i = 1; i <= count; ++i) {
    const auto at = t0 + lead + i * every - 100ms;
    std::this_thread::sleep_until(at - slot);
    const auto [web0, program0] = cpu();
    std::this_thread::sleep_until(at);
    const auto [web1, program1] = cpu();
    std::this_thread::sleep_until(at + slot);
    const auto [web2, program2] = cpu();
    RefreshCost c;
    c.web_ms = std::max(0.0, ((web2 - web1) - (web1 - web0)) * 1000);
    c.program_ms = std::max(0.0, ((program2 - program1) - (program1 - program0)) * 1000);
    costs.push_back(c);
  }
  if (!w.reconnect()) fail("inspector lost", w.log());
  return costs;
}

// The main loop's turns over this long are written to the program's log (see main_loop_trace.h).
constexpr const char* kTraceMs = "20";

// Off with --no-trace, to compare the figures with and without the trace.
bool trace_main_loop = true;

// The program under test: the build's own, or another build's (--program) for runs paired with it.
std::string g_program;

void start_or_fail(RealWindow& w, std::vector<std::string> argv = {}) {
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  if (trace_main_loop) env.emplace_back("ZARNO_MAIN_LOOP_TRACE_MS", kTraceMs);
  if (argv.empty() && !g_program.empty()) argv.push_back(g_program);
  if (!w.start(std::move(env), std::move(argv))) fail("the page never became inspectable", w.log());
}

// A span of the run on the monotonic clock (the one the main-loop trace writes), in seconds.
struct Span {
  double from = 0, to = 0;
};

double monotonic_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The long turns of the main loop in a program's log that fell within `spans` (the pinged ones):
// how many, and the longest ones' lines (each says how much of the turn ran on a core).
void print_long_turns(const char* whose, const std::string& log, const std::vector<Span>& spans) {
  std::vector<std::pair<double, std::string>> turns;
  size_t elsewhere = 0;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    const std::string mark = "main loop: a turn of ";
    const size_t at = line.find(mark);
    const size_t when = line.find(" at ", at);
    if (at == std::string::npos || when == std::string::npos) continue;
    const double end = std::atof(line.c_str() + when + 4);
    const bool pinged = std::any_of(spans.begin(), spans.end(),
                                    [&](const Span& s) { return end >= s.from && end <= s.to; });
    if (!pinged) {
      ++elsewhere;
      continue;
    }
    turns.emplace_back(std::atof(line.c_str() + at + mark.size()), line.substr(at));
  }
  std::sort(turns.begin(), turns.end(), std::greater<>());
  std::printf(
      "  %s: %zu main-loop turns over %s ms while pinged (%zu more in the rest of its "
      "run)%s\n",
      whose, turns.size(), kTraceMs, elsewhere, turns.empty() ? "" : "; the longest:");
  for (size_t i = 0; i < std::min<size_t>(turns.size(), 6); ++i)
    std::printf("    %s\n", turns[i].second.c_str());
}

// The worst timer lateness since the last call, in ms (and starts counting again).
double take_page_gap(RealWindow& w) {
  const auto v =
      w.evaluate("(() => { const g = window.__bench.gap; window.__bench.gap = 0; return g; })()");
  return v && v->is_number() ? v->get<double>() : -1;
}

// Chooses demo mode on the login overlay as a user does, once the overlay is on screen and still
// (its fade-in over), and waits for the day dashboard with its figures; the time from the click to
// that dashboard in ms. `load_gap` gets the page's worst timer gap before the click: the page's
// script, its first frames and the login's; `control_gap` the bare window's over the same span.
constexpr auto kReadingTime = 1500ms;

double open_dashboard(RealWindow& w, RealWindow& control, double& load_gap, double& control_gap) {
  if (!w.wait_until("!!document.querySelector('.demo-btn') && "
                    "document.getAnimations().every((a) => a.playState !== 'running')",
                    60s))
    fail("no login overlay", w.log());
  // A user reads the overlay before choosing: the click comes a moment after it stands still.
  std::this_thread::sleep_for(kReadingTime);
  load_gap = take_page_gap(w);
  control_gap = take_page_gap(control);
  const auto clicked = std::chrono::steady_clock::now();
  w.evaluate("console.timeStamp('demo mode clicked'), document.querySelector('.demo-btn').click(), true");
  if (!w.wait_until("!!document.querySelector('.timeline-card') && "
                    "document.querySelectorAll('.activity-item').length > 0",
                    60s))
    fail("no day dashboard with the seeded activities", w.log());
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - clicked)
      .count();
}

// The page's own samplers, installed through the inspector: a 10 ms timer that keeps the worst
// lateness it saw (a stall of B ms reads as B - 10 to B), and the bridge's answer times by command (the call posted to the answer
// settled). Both live on window.__bench.
constexpr const char* kInstallSamplers = R"js((() => {
  if (window.__bench) return true;
  const b = (window.__bench = { gap: 0, answers: {}, sentAt: {}, sentCount: {}, timer: 0 });
  b.start = () => {
    clearInterval(b.timer);
    let last = performance.now();
    b.timer = setInterval(() => {
      const now = performance.now();
      b.gap = Math.max(b.gap, now - last - 10);
      last = now;
    }, 10);
  };
  b.stop = () => clearInterval(b.timer);
  b.start();
  // The bridge appears once the page's script has run: wrapped then.
  const wrap = () => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zarno;
  const bridge = window.__zarnoBridge;
  if (!handler || !bridge) return setTimeout(wrap, 5);
  {
    const sent = new Map();
    const post = handler.postMessage.bind(handler);
    handler.postMessage = (text) => {
      try {
        const m = JSON.parse(text);
        const at = performance.now(), after = m.args && m.args.afterId;
        sent.set(m.id, { cmd: m.cmd, at, after });
        // When each command was last sent, and how often: a working hour finds the page's own
        // refresh by them.
        const key = m.cmd + (after ? ' (after an id)' : '');
        b.sentAt[key] = at;
        b.sentCount[key] = (b.sentCount[key] || 0) + 1;
      } catch (e) {}
      return post(text);
    };
    const answered = (id) => {
      const s = sent.get(id);
      if (!s) return;
      sent.delete(id);
      const key = s.cmd + (s.after ? ' (after an id)' : '');
      (b.answers[key] = b.answers[key] || []).push(performance.now() - s.at);
    };
    const settle = bridge.settle.bind(bridge);
    bridge.settle = (id, ok, value) => (answered(id), settle(id, ok, value));
    // A large answer is fetched by the page: counted when its address arrives.
    if (bridge.fetch) {
      const fetchAnswer = bridge.fetch.bind(bridge);
      bridge.fetch = (id, url) => (answered(id), fetchAnswer(id, url));
    }
  }
  };
  wrap();
  return true;
})())js";

std::vector<double> answer_times(RealWindow& w, const std::string& key) {
  const auto v = w.evaluate("JSON.stringify(window.__bench.answers[" + nlohmann::json(key).dump() +
                            "] || [])");
  if (!v || !v->is_string()) return {};
  return nlohmann::json::parse(v->get<std::string>()).get<std::vector<double>>();
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  return v[i];
}

// The window manager, when none runs yet: openbox with the display's defaults.
std::unique_ptr<zarno::testing::ChildProcess> start_window_manager() {
  auto wm = std::make_unique<zarno::testing::ChildProcess>(std::vector<std::string>{"openbox"});
  std::this_thread::sleep_for(1s);
  if (!wm->running()) return nullptr;  // another one holds the display, or no openbox
  return wm;
}

// The window of process `pid` titled "Zarno"; 0 while none is mapped. The bench keeps two such
// windows open at once (the program's and the bare one), which the title alone cannot tell apart.
unsigned long window_of(pid_t pid) {
  const std::string found = zarno::testing::run_and_read(
      {"/bin/sh", "-c",
       fmt::format("xdotool search --onlyvisible --pid {} --name '^Zarno$' 2>/dev/null | head -1",
                   pid)});
  return found.empty() ? 0 : std::stoul(found);
}

// Gives the window the focus through the window manager, as a click on it would.
void focus_window(RealWindow& w) {
  const unsigned long id = window_of(w.pid());
  if (id == 0) return;
  zarno::testing::run_and_read({"xdotool", "windowactivate", "--sync", std::to_string(id)});
  zarno::testing::run_and_read({"xdotool", "windowfocus", "--sync", std::to_string(id)});
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return fmt::format("{} {} {} on {} cores", one, five, fifteen,
                     std::thread::hardware_concurrency());
}

// Asks for the screenshot counts as the page does, `times` times one after another; the answer
// times land in the sampler under "get_screenshot_stats".
void ask_screenshot_stats(RealWindow& w, int times) {
  for (int i = 0; i < times; ++i) {
    w.evaluate(
        fmt::format("window.webkit.messageHandlers.zarno.postMessage(JSON.stringify({{id: {}, cmd: "
                    "'get_screenshot_stats', args: {{}}}})), true",
                    900000000 + i));
    w.wait_until(
        fmt::format("(window.__bench.answers['get_screenshot_stats'] || []).length > {}", i), 60s);
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Goals missed so far: the run exits 1 when there is one.
int g_missed = 0;

void row(const char* what, const std::string& figure, const std::string& goal, bool met) {
  if (!met) ++g_missed;
  std::printf("%-58s %14s   goal %-10s %s\n", what, figure.c_str(), goal.c_str(),
              met ? "met" : "NOT MET");
}

// A least-squares line through (minutes, MiB): its slope in MiB an hour.
double slope_per_hour(const std::vector<std::pair<double, double>>& points) {
  if (points.size() < 2) return 0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const auto& [x, y] : points) {
    sx += x, sy += y, sxx += x * x, sxy += x * y;
  }
  const double n = static_cast<double>(points.size());
  const double den = n * sxx - sx * sx;
  return den == 0 ? 0 : (n * sxy - sx * sy) / den * 60;
}

// The page's thread through one phase a user goes through: `action` (a script) run, `ready`
// waited for, then `settle` more; the worst 10 ms timer gap of the page and, beside it, of the
// bare window open the whole time (the same machine's load), over the same span.
struct PhaseGap {
  std::string what;
  double page = -1;
  double bare = -1;
};

// With --phase-trace, each phase is traced (the threshold and the file of the run's options).
double g_trace_ms = 0;
std::string g_trace_file;

PhaseGap phase_gap(RealWindow& w, RealWindow& control, std::string what, const std::string& action,
                   const std::string& ready, std::chrono::milliseconds settle = 2000ms) {
  take_page_gap(w);
  take_page_gap(control);
  start_trace(w, g_trace_ms, g_trace_file);
  if (!w.evaluate("(" + action + "), true")) fail("no " + what, w.log());
  if (!ready.empty() && !w.wait_until(ready, 30s)) fail("no " + what, w.log());
  pause(w, settle);
  print_trace(w, what);
  return {std::move(what), take_page_gap(w), take_page_gap(control)};
}

// The worst gap of all phases, then each beside the bare window's.
void report_gaps(const std::vector<PhaseGap>& phases, double dashboard_ms) {
  double gap = 0;
  for (const PhaseGap& p : phases) gap = std::max(gap, p.page);
  row("page thread, worst 10 ms timer gap", fmt::format("{:.0f} ms", gap), "< 100 ms", gap < 100);
  std::printf("  the day dashboard with its rows %.0f ms after the demo mode's click\n",
              dashboard_ms);
  double bare_worst = 0;
  for (const PhaseGap& p : phases) {
    const std::string what = "  page thread, " + p.what;
    // A phase whose probe read nothing is a failure of the measurement, said as such.
    const std::string page = p.page < 0 ? "not measured" : fmt::format("{:.0f} ms", p.page);
    row(what.c_str(), fmt::format("{} (bare {:.0f})", page, p.bare), "< 100 ms",
        p.page >= 0 && p.page < 100);
    bare_worst = std::max(bare_worst, p.bare);
  }
  // The goal stays what the user meets; a bare window as late says the machine starved both.
  if (bare_worst >= 100) {
    std::printf("  note: the bare window itself gapped %.0f ms in this run: the machine was too busy "
                "for any page to meet 100 ms there\n",
                bare_worst);
  }
}

// Sets the first row's category in All Activity as a user would (its drop-down), returns to the
// dashboard and refreshes as the window's focus would.
bool change_a_category(RealWindow& w) {
  const std::string all_activity =
      "[...document.querySelectorAll('.app-header button')].find((b) => b.textContent.includes("
      "'All Activity'))";
  if (!w.evaluate(all_activity + ".click(), true")) return false;
  if (!w.wait_until("!!document.querySelector('.category-dropdown')", 30s)) return false;
  w.evaluate(R"js((() => {
    const s = document.querySelector('.category-dropdown');
    const next = [...s.options].map((o) => o.value).find((v) => v !== s.value);
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, next);
    s.dispatchEvent(new Event('change', { bubbles: true }));
    return true;
  })())js");
  pause(w, 2s);
  w.evaluate(all_activity + ".click(), true");
  w.evaluate("window.dispatchEvent(new Event('focus')), true");
  pause(w, 3s);
  return true;
}

// The login overlay with its e-mail field focused, on a fresh program: CPU of all processes.
CpuShare measure_login_overlay(const std::string& extra_css) {
  RealWindow login;
  start_or_fail(login);
  if (!login.wait_until("!!document.querySelector('#login-email')", 60s))
    fail("no login overlay", login.log());
  if (!extra_css.empty()) {
    login.evaluate("(() => { const s = document.createElement('style'); s.textContent = " +
                   nlohmann::json(extra_css).dump() +
                   "; document.head.append(s); return true; })()");
  }
  focus_window(login);
  login.evaluate("document.querySelector('#login-email').focus(), true");
  if (!login.wait_until("document.activeElement === document.querySelector('#login-email')"))
    fail("the e-mail field took no focus", login.log());
  login.disconnect();
  std::this_thread::sleep_for(kOverlaySettles);
  const CpuShare cpu = cpu_percent_over(login.pid(), 15s);
  login.stop();
  return cpu;
}

// The overlay's figure, read in rounds: a bare window (its overlay, then the floor) and a fresh
// program in turn, so that a busy spell of the machine falls on one round and not on one side.
// `first` is a bare window's round already read. Each figure is the median round's.
constexpr int kOverlayRounds = 3;
struct OverlayRounds {
  std::vector<CpuShare> login, bare, floor;
};
OverlayRounds measure_overlay_rounds(const std::string& self, const std::string& extra_css,
                                     const Bare& first) {
  OverlayRounds r;
  for (int i = 0; i < kOverlayRounds; ++i) {
    const Bare bare = i == 0 ? first : measure_bare_window(self);
    r.bare.push_back(bare.idle);
    r.floor.push_back(bare.plain_field);
    r.login.push_back(measure_login_overlay(extra_css));
  }
  return r;
}
CpuShare median_round(std::vector<CpuShare> v) {
  std::sort(v.begin(), v.end(), [](const CpuShare& a, const CpuShare& b) { return a.all < b.all; });
  return v[v.size() / 2];
}
std::string rounds_text(const std::vector<CpuShare>& v) {
  std::string out;
  for (const CpuShare& c : v) out += fmt::format("{:.2f} %  ", c.all);
  return out;
}


// Rows as the tracker records them while the user works: `count` rows of 4 s each, the newest
// ending now, written through a connection of the bench's own beside the program's.
bool record_rows(const fs::path& database, int count, int& serial) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
  sqlite3_stmt* ins = nullptr;
  ok = ok && sqlite3_busy_timeout(db, 5000) == SQLITE_OK &&
       sqlite3_prepare_v2(db,
                          "INSERT INTO activities (timestamp, app_name, window_title, "
                          "duration_seconds, focus_duration_seconds, is_active, is_meeting) "
                          "VALUES (?, ?, ?, 4, 4, 1, 0)",
                          -1, &ins, nullptr) == SQLITE_OK;
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  for (int i = 0; ok && i < count; ++i) {
    const std::string start = zarno::to_rfc3339(now - std::chrono::seconds(4 * (count - i)));
    const bool code = serial++ % 2 == 0;
    const std::string title = code ? "main.cpp - zarno - Visual Studio Code"
                                   : fmt::format("Pull request #{} - Mozilla Firefox", serial % 40);
    sqlite3_bind_text(ins, 1, start.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 2, code ? "code" : "firefox", -1, SQLITE_STATIC);
    sqlite3_bind_text(ins, 3, title.c_str(), -1, SQLITE_TRANSIENT);
    ok = sqlite3_step(ins) == SQLITE_DONE && sqlite3_reset(ins) == SQLITE_OK;
  }
  sqlite3_finalize(ins);
  sqlite3_close(db);
  return ok;
}

// A working hour: the tracker records two rows before each of the page's refreshes, for
// `minutes`, with no inspector attached. At the page's own pace (`every` 0) the refreshes are the
// page's 30 s timer's, found by the first one sent once the dashboard has settled; with `every`
// the hour is compressed: the page is also made to refresh, as its window's focus makes it,
// every `every`, half a period after its own 30 s refresh, which runs beside them (a refresh
// whose span the page's own falls in is left out: that one would take the new rows, and the
// refresh would read as nearly free). Each refresh costs the CPU of all the program's processes
// in the 1.5 s from just before it less that of the 1.5 s before (nothing asked of the page); the
// web process's share of a core is read minute by minute, and its trend is the last third's rate
// beside the first third's. `extra_css` (--overlay-css) goes into the page first, to try what a
// rule changes in the figures.
struct WorkHour {
  std::vector<double> refresh_ms;      // all processes, each refresh
  std::vector<double> web_refresh_ms;  // the web process alone
  std::vector<double> web_percent;     // the web process, each minute
  // At the page's pace, halfway between two refreshes: one pixel of the view changed, nothing
  // else; the cost of any update of what is drawn, which a refresh that changes it pays too.
  std::vector<double> pixel_ms;
  double refreshes_per_minute = 0;
  bool page_pace = false;
  int page_refreshes = 0;  // refreshes the page sent over the run
  int page_expected = 0;   // and how many the schedule holds
  int left_out = 0;        // compressed: spans the page's own refresh fell in
};

// The page's own refresh of its activities (useActivities' REFRESH_MS).
constexpr std::chrono::seconds kPageRefresh{30};
constexpr const char* kRefreshKey = "get_recent_activities (after an id)";

// Rules put into the page (--overlay-css); once is enough, so a second call adds nothing.
void add_page_css(RealWindow& w, const std::string& css) {
  if (css.empty()) return;
  w.evaluate("(() => { if (document.getElementById('bench-css')) return true; const s = "
             "document.createElement('style'); s.id = 'bench-css'; s.textContent = " +
             nlohmann::json(css).dump() + "; document.head.append(s); return true; })()");
}

// `expression` evaluated in the page; a connection the inspector dropped (as it may a moment
// after a reconnection) is made again.
std::optional<nlohmann::json> evaluate_held(RealWindow& w, const std::string& expression) {
  for (int attempt = 0;; ++attempt) {
    try {
      return w.evaluate(expression);
    } catch (const std::runtime_error&) {
      if (attempt == 5) throw;
      std::this_thread::sleep_for(200ms);
      if (!w.reconnect()) fail("inspector lost", w.log());
    }
  }
}

// How many refreshes the page has sent so far.
int refreshes_sent(RealWindow& w) {
  const auto v = evaluate_held(w, fmt::format("window.__bench.sentCount['{}'] || 0", kRefreshKey));
  return v && v->is_number() ? v->get<int>() : -1;
}

WorkHour work_hour(RealWindow& w, pid_t web, int minutes, std::chrono::seconds every,
                   const std::string& extra_css) {
  using Clock = std::chrono::steady_clock;
  const auto all_cpu = [&] {
    double sum = 0;
    for (pid_t pid : process_tree(w.pid())) sum += process_cpu_seconds(pid).value_or(0);
    return sum;
  };
  const auto web_cpu = [&] { return process_cpu_seconds(web).value_or(0); };
  WorkHour h;
  h.page_pace = every.count() == 0;
  const auto period = h.page_pace ? std::chrono::duration_cast<Clock::duration>(kPageRefresh)
                                  : std::chrono::duration_cast<Clock::duration>(every);
  const int count = std::max(1, static_cast<int>(std::chrono::minutes(minutes) / period));
  constexpr auto slot = 1500ms;
  if (!w.reconnect()) fail("inspector lost", w.log());
  add_page_css(w, extra_css);
  const int sent_before = refreshes_sent(w);
  // The page's timer keeps its schedule (each firing set from the one it was due at): its next
  // refresh after this one, and every 30 s from it.
  const auto give_up = Clock::now() + kPageRefresh + 10s;
  while (refreshes_sent(w) == sent_before) {
    if (Clock::now() > give_up) fail("the page's own refresh did not come", w.log());
    std::this_thread::sleep_for(20ms);
  }
  const auto ago = evaluate_held(
      w, fmt::format("performance.now() - window.__bench.sentAt['{}']", kRefreshKey));
  if (!ago || !ago->is_number()) fail("the page's refresh time cannot be read", w.log());
  const auto own = Clock::now() - std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double, std::milli>(ago->get<double>()));
  Clock::time_point first;  // the first refresh measured
  if (h.page_pace) {
    first = own + period;
    h.page_expected = count + 1;
  } else {
    // Half a period after the page's own refresh, so that the two seldom meet (a span where they
    // do is left out, below). The page's refreshes keep to the schedule from the first: a timer
    // set from the last one would drift later by each one's lateness, out of the span read for it.
    first = own + period / 2;
    while (first < Clock::now() + 3s) first += period;
    const auto lead = std::chrono::duration_cast<std::chrono::milliseconds>(first - Clock::now());
    w.evaluate(fmt::format(
        "(() => {{ const start = performance.now(); window.__work = setTimeout(function go(i) {{ "
        "window.dispatchEvent(new Event('focus')); if (i < {0}) window.__work = setTimeout(go, "
        "start + {2} + i * {1} - performance.now(), i + 1); }}, {2}, 1); return true; }})()",
        count, std::chrono::duration_cast<std::chrono::milliseconds>(period).count(),
        lead.count()));
    h.page_expected = count + 1 + static_cast<int>(count * period / kPageRefresh);
  }
  // Whether the page's own refresh falls between a refresh's new rows and the end of its span:
  // it would take the rows, and the refresh would read as nearly free.
  const auto own_inside = [&](Clock::time_point at) {
    if (h.page_pace) return false;
    const auto since = (at - own) % kPageRefresh;
    return since < slot + 900ms || since > kPageRefresh - slot - 200ms;
  };
  if (h.page_pace) {
    // One pixel in the view's corner changes colour halfway between two refreshes, on a timer
    // of the page's (the inspector is away while CPU is read).
    const auto lead = std::chrono::duration_cast<std::chrono::milliseconds>(
        first + period / 2 - Clock::now());
    w.evaluate(fmt::format(
        "(() => {{ const d = document.createElement('div'); d.style.cssText = "
        "'position:fixed;left:0;top:0;width:1px;height:1px;z-index:2147483647;"
        "pointer-events:none;background:#102030'; document.body.append(d); const start = "
        "performance.now(); window.__pixel = setTimeout(function go(i) {{ d.style.background = "
        "i % 2 ? '#203040' : '#102030'; if (i < {0}) window.__pixel = setTimeout(go, start + {2} "
        "+ i * {1} - performance.now(), i + 1); }}, {2}, 1); return true; }})()",
        count, std::chrono::duration_cast<std::chrono::milliseconds>(period).count(),
        lead.count()));
  }
  w.disconnect();
  h.refreshes_per_minute = 60.0 / std::chrono::duration<double>(period).count();
  // The CPU in ms (all processes, the web process) of what happens at `at`: the slot after it
  // less the slot before it, which holds what the processes do anyway.
  const auto cost_at = [&](Clock::time_point at) {
    std::this_thread::sleep_until(at - slot);
    const double a0 = all_cpu(), w0 = web_cpu();
    std::this_thread::sleep_until(at);
    const double a1 = all_cpu(), w1 = web_cpu();
    std::this_thread::sleep_until(at + slot);
    const double a2 = all_cpu(), w2 = web_cpu();
    return std::pair{std::max(0.0, ((a2 - a1) - (a1 - a0)) * 1000),
                     std::max(0.0, ((w2 - w1) - (w1 - w0)) * 1000)};
  };
  int serial = 0;
  auto minute_at = Clock::now();
  double minute_web = web_cpu();
  for (int i = 0; i < count; ++i) {
    const auto at = first + i * period - 100ms;
    std::this_thread::sleep_until(at - slot - 500ms);
    if (!record_rows(w.database(), 2, serial)) fail("recording rows failed");
    const auto [all_ms, web_ms] = cost_at(at);
    if (own_inside(at + 100ms)) {
      ++h.left_out;
      continue;
    }
    h.refresh_ms.push_back(all_ms);
    h.web_refresh_ms.push_back(web_ms);
    if (h.page_pace) h.pixel_ms.push_back(cost_at(at + period / 2).first);
    if (Clock::now() - minute_at >= 60s) {
      const double now_web = web_cpu();
      const double span = std::chrono::duration<double>(Clock::now() - minute_at).count();
      h.web_percent.push_back((now_web - minute_web) / span * 100);
      minute_web = now_web;
      minute_at = Clock::now();
    }
  }
  std::this_thread::sleep_for(2s);
  if (const double span = std::chrono::duration<double>(Clock::now() - minute_at).count();
      span >= 20 || h.web_percent.empty())
    h.web_percent.push_back((web_cpu() - minute_web) / span * 100);
  if (!w.reconnect()) fail("inspector lost", w.log());
  h.page_refreshes = refreshes_sent(w) - sent_before;
  return h;
}

int report_work_hour(const WorkHour& h, int every_seconds) {
  if (h.page_pace)
    std::printf("a working hour at the page's own pace: two new rows before each of its refreshes "
                "(every 30 s)\n");
  else
    std::printf("a working hour compressed: two new rows and a refresh every %d s (%.0f a minute; "
                "the page's own refresh every 30 s beside them)\n",
                every_seconds, h.refreshes_per_minute);
  // A refresh that fell outside the span read for it reads as free: the figures would lie.
  std::printf("  refreshes the page sent: %d (the schedule: about %d)\n", h.page_refreshes,
              h.page_expected);
  if (h.left_out > 0)
    std::printf("  %d refreshes left out: the page's own refresh fell in their span\n",
                h.left_out);
  if (h.page_pace && h.page_refreshes < h.page_expected)
    fail("the page's refreshes left the schedule: the spans read missed them");
  if (h.page_pace && h.page_refreshes > h.page_expected)
    std::printf("  (more than the schedule: a focus or visibility change refreshed it too)\n");
  std::printf("  each refresh, all processes (ms): ");
  for (double v : h.refresh_ms) std::printf("%.0f ", v);
  std::printf("\n  each refresh, web process (ms):    ");
  for (double v : h.web_refresh_ms) std::printf("%.0f ", v);
  if (!h.pixel_ms.empty()) {
    std::printf("\n  one pixel changed between them, all processes (ms): ");
    for (double v : h.pixel_ms) std::printf("%.0f ", v);
  }
  std::printf("\n  web process each minute (%% of a core): ");
  for (double v : h.web_percent) std::printf("%.2f ", v);
  std::printf("\n");
  const size_t third = std::max<size_t>(1, h.web_percent.size() / 3);
  const auto mean = [](auto from, auto to) {
    return from == to ? 0.0 : std::accumulate(from, to, 0.0) / static_cast<double>(to - from);
  };
  const double first = mean(h.web_percent.begin(), h.web_percent.begin() + third);
  const double last = mean(h.web_percent.end() - third, h.web_percent.end());
  const double whole = mean(h.web_percent.begin(), h.web_percent.end());
  // Beside it, what the window pays to draw any change at all: a pixel's update.
  row("a refresh with two new rows: all processes (median)",
      h.pixel_ms.empty() ? fmt::format("{:.1f} ms", median(h.refresh_ms))
                         : fmt::format("{:.1f} ms (one pixel's update {:.1f} ms)",
                                       median(h.refresh_ms), median(h.pixel_ms)),
      "< 30 ms", median(h.refresh_ms) < 30);
  row("refreshes with new rows: web process, whole run", fmt::format("{:.2f} %", whole), "< 1 %",
      whole < 1);
  // The rate may not grow: the last third within a quarter (and 0.1 % of a core) of the first.
  row("web process: last third's rate beside the first's",
      fmt::format("{:.2f} / {:.2f} %", last, first), "not grown", last <= first * 1.25 + 0.1);
  std::printf("load average at the end: %s\n", load_average().c_str());
  return g_missed > 0 ? 1 : 0;
}
}  // namespace

// The X server's screen saver blanks the screen after ten minutes by default (Xvfb's too), which a
// long run is not to meet: a user at work does not look at a blanked screen. It is switched off for
// the run, on a connection held to the end (a server that its last client leaves resets its
// settings); false when the server cannot be reached.
bool keep_screen_unblanked() {
  static Display* held = XOpenDisplay(nullptr);
  if (held == nullptr) return false;
  XSetScreenSaver(held, 0, 0, DontPreferBlanking, AllowExposures);
  XForceScreenSaver(held, ScreenSaverReset);
  XSync(held, False);
  return true;
}

// The page's own paint of one frame, in ms, for each frame the timeline recorded.
std::vector<double> paints_of(const std::vector<nlohmann::json>& events) {
  std::vector<double> paints;
  const std::function<void(const nlohmann::json&, double&)> add = [&](const nlohmann::json& r,
                                                                       double& into) {
    if (r.value("type", "") == "Paint") into += zarno::bench::PageTrace::duration_ms(r);
    for (const auto& c : r.value("children", nlohmann::json::array())) add(c, into);
  };
  for (const auto& e : events) {
    if (e.value("method", "") != "Timeline.eventRecorded") continue;
    double ms = 0;
    add(e["params"]["record"], ms);
    if (ms > 0) paints.push_back(ms);
  }
  return paints;
}

// --paint-probe FILE: what drawing the day dashboard costs a frame. Without compositing every
// frame paints the whole view, whatever changed; so one pixel in a corner is changed on 70 frames
// while the timeline records, and the median (and first quartile) of their paint is printed, for
// each line of FILE ("NAME<TAB>RULES"): its rules put into the page in place of the line before's.
// The first line is the baseline (give it no rules, "base<TAB>/* */"), repeat lines to see the
// noise. With --paint-pictures DIR, the window is pictured with each line's rules (DIR/NAME.png):
// a cheaper rule meant to draw the same pixels is checked with ImageMagick's
// `compare -metric AE base.png NAME.png null:` (0: the same pixels).
void paint_probe(RealWindow& w, const std::string& file, const std::string& pictures) {
  std::ifstream in(file);
  if (!in) fail("cannot read " + file);
  if (!pictures.empty()) fs::create_directories(pictures);
  const unsigned long id = w.window();
  const auto web = web_process(w.pid());
  double baseline = 0;
  for (std::string line; std::getline(in, line);) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string name = line.substr(0, tab), rules = line.substr(tab + 1);
    w.evaluate("(() => { let s = document.getElementById('bench-probe-css'); if (!s) { s = "
               "document.createElement('style'); s.id = 'bench-probe-css'; document.head.append(s); "
               "} s.textContent = " + nlohmann::json(rules).dump() + "; return true; })()");
    std::this_thread::sleep_for(700ms);
    if (!pictures.empty() && id != 0) {
      // Raised first: the bare window beside it may cover part of it.
      const std::string command = fmt::format(
          "xdotool windowraise {0} && sleep 0.5 && import -window {0} '{1}/{2}.png'", id, pictures,
          name);
      if (std::system(command.c_str()) != 0) std::fprintf(stderr, "no picture: %s\n", command.c_str());
    }
    auto& page = *w.inspector();
    page.keep_events({"Timeline."});
    page.call("Page.enable", nlohmann::json::object());
    page.call("Timeline.setInstruments", {{"instruments", {"Timeline"}}});
    page.call("Timeline.start", {{"maxCallStackDepth", 0}});
    const double program_from = process_cpu_seconds(w.pid()).value_or(0);
    const double web_from = web ? process_cpu_seconds(*web).value_or(0) : 0;
    w.evaluate(
        "(async () => { const d = document.createElement('div'); d.style.cssText = "
        "'position:fixed;left:0;top:0;width:1px;height:1px;z-index:2147483647'; "
        "document.body.append(d); for (let i = 0; i < 70; ++i) { d.style.background = i % 2 ? "
        "'#102030' : '#203040'; await new Promise((r) => setTimeout(r, 30)); } d.remove(); })(), "
        "true");
    std::vector<nlohmann::json> events = page.take_events(3000ms);
    for (auto& e : page.take_events(500ms)) events.push_back(std::move(e));
    // The CPU a frame over the frames (2.1-3 s), the program's (taking each update of the view)
    // and the web process's (its paint and its share of the update).
    const double program_s = process_cpu_seconds(w.pid()).value_or(0) - program_from;
    const double web_s = web ? process_cpu_seconds(*web).value_or(0) - web_from : 0;
    page.call("Timeline.stop", nlohmann::json::object());
    for (auto& e : page.take_events(500ms)) events.push_back(std::move(e));
    page.keep_events({});
    std::vector<double> paints = paints_of(events);
    std::sort(paints.begin(), paints.end());
    const double frames = std::max<double>(1, paints.size());
    const double median = paints.empty() ? 0 : paints[paints.size() / 2];
    const double quartile = paints.empty() ? 0 : paints[paints.size() / 4];
    if (baseline == 0) baseline = median;
    std::printf("paint a frame, %-16s median %5.1f ms (first quartile %5.1f) over %2zu frames, "
                "%.2fx the first line's; CPU a frame: web process %.1f ms, program %.1f ms\n",
                name.c_str(), median, quartile, paints.size(), baseline > 0 ? median / baseline : 0,
                web_s * 1000 / frames, program_s * 1000 / frames);
    std::fflush(stdout);
  }
}

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--bare-window") return run_bare_window();
    if (arg == "--activities" && i + 1 < argc) {
      o.activities = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--week") {
      o.week = true;
    } else if (arg == "--history" && i + 1 < argc) {
      o.history = std::max(0, std::atoi(argv[++i]));
    } else if (arg == "--screenshots" && i + 1 < argc) {
      o.screenshots = std::max(0, std::atoi(argv[++i]));
    } else if (arg == "--idle-seconds" && i + 1 < argc) {
      o.idle_seconds = std::max(5, std::atoi(argv[++i]));
    } else if (arg == "--refreshes" && i + 1 < argc) {
      o.refreshes = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--memory-minutes" && i + 1 < argc) {
      o.memory_minutes = std::max(0, std::atoi(argv[++i]));
    } else if (arg == "--memory-probes" && i + 1 < argc) {
      std::istringstream list(argv[++i]);
      for (std::string m; std::getline(list, m, ',');)
        o.memory_probes.push_back(std::atoi(m.c_str()));
    } else if (arg == "--memory-probe-dir" && i + 1 < argc) {
      o.memory_probe_dir = argv[++i];
    } else if (arg == "--no-trace") {
      trace_main_loop = false;
    } else if (arg == "--no-wm") {
      o.window_manager = false;
    } else if (arg == "--overlay-css" && i + 1 < argc) {
      o.overlay_css = argv[++i];
    } else if (arg == "--phase-trace" && i + 1 < argc) {
      o.trace_ms = std::atof(argv[++i]);
    } else if (arg == "--phase-trace-file" && i + 1 < argc) {
      o.trace_file = argv[++i];
    } else if (arg == "--overlay-only") {
      o.overlay_only = true;
    } else if (arg == "--work-minutes" && i + 1 < argc) {
      o.work_minutes = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--work-every" && i + 1 < argc) {
      o.work_every_seconds = std::max(3, std::atoi(argv[++i]));
    } else if (arg == "--startup-only") {
      o.startup_only = true;
    } else if (arg == "--paint-probe" && i + 1 < argc) {
      o.paint_probe = argv[++i];
    } else if (arg == "--paint-pictures" && i + 1 < argc) {
      o.paint_pictures = argv[++i];
    } else if (arg == "--gaps-only") {
      o.gaps_only = true;
    } else if (arg == "--program" && i + 1 < argc) {
      g_program = argv[++i];
    } else {
      std::fprintf(
          stderr,
          "usage: page_bench [--activities N] [--week] [--history N] [--idle-seconds S] "
          "[--refreshes N] [--screenshots N] [--memory-minutes M [--memory-probes M1,M2,.. "
          "[--memory-probe-dir DIR]]] [--no-wm] [--no-trace] "
          "[--overlay-only] [--overlay-css RULES] [--startup-only] [--gaps-only] [--program PATH] "
          "[--phase-trace MS [--phase-trace-file PATH]] [--work-minutes M [--work-every S]] "
          "[--paint-probe FILE [--paint-pictures DIR]]\n");
      return 2;
    }
  }
  g_trace_ms = o.trace_ms;
  g_trace_file = o.trace_file;
  if (std::getenv("DISPLAY") == nullptr) fail("no X display (run it under xvfb-run -a)");
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
    fail("no session bus (run it under dbus-run-session)");
  const std::string self = fs::canonical("/proc/self/exe");
  if (!keep_screen_unblanked()) fail("the X display cannot be opened");
  const std::string load_at_start = load_average();
  std::printf("load average at the start: %s\n", load_at_start.c_str());
  std::unique_ptr<zarno::testing::ChildProcess> wm;
  if (o.window_manager) {
    wm = start_window_manager();
    std::printf("window manager: %s\n", wm ? "openbox, started here" : "the one already running");
  }

  Bare bare;
  if (!o.startup_only && !o.gaps_only && o.work_minutes == 0) {
    std::printf("bare window (same shell and bundle, no program) ...\n");
    bare = measure_bare_window(self);
  }
  if (o.overlay_only) {
    const OverlayRounds rounds = measure_overlay_rounds(self, o.overlay_css, bare);
    const CpuShare login_cpu = median_round(rounds.login);
    std::printf("login overlay %.2f %% (%s); bare overlay %.2f %%; floor %.2f %%\n", login_cpu.all,
                breakdown(login_cpu).c_str(), median_round(rounds.bare).all,
                median_round(rounds.floor).all);
    std::printf("  each round: login overlay %s; bare overlay %s; floor %s\n",
                rounds_text(rounds.login).c_str(), rounds_text(rounds.bare).c_str(),
                rounds_text(rounds.floor).c_str());
    return 0;
  }

  // The newest rows: the last seven hours (one every 2.5 s for 10,000), or the last week.
  const auto span = o.week ? std::chrono::seconds(7 * 86400) : std::chrono::seconds(25000);
  std::printf("seeding %d activities over the last %s, %d older ones behind them ...\n",
              o.activities, o.week ? "seven days" : "seven hours", o.history);
  RealWindow w;
  // The history first: rows are recorded in time order, so the older ones have the lower ids (a
  // history written after the day would be "new" to every refresh after the newest id).
  if (o.history > 0 && !zarno::testing::seed_activities(w.database(), o.history,
                                                        std::chrono::seconds(400 * 86400), span))
    fail("seeding the history failed");
  if (!zarno::testing::seed_activities(w.database(), o.activities, span)) fail("seeding failed");
  if (o.screenshots > 0) {
    std::printf("seeding %d screenshots of 20 KB ...\n", o.screenshots);
    std::fflush(stdout);
    if (!zarno::testing::seed_screenshots(w.database(), o.screenshots, 20 * 1024))
      fail("seeding the screenshots failed");
  }
  // The main loop's control: a bare window open beside the program the whole time, pinged with
  // it, so the same load, X server and window manager are in both figures.
  RealWindow control;
  start_or_fail(control, {self, "--bare-window"});
  control.evaluate(kInstallSamplers);  // its page timer: the baseline of the page's gaps
  const unsigned long control_id = window_of(control.pid());
  take_page_gap(control);
  start_or_fail(w);
  w.evaluate(kInstallSamplers);
  start_trace(w, o.trace_ms, o.trace_file);
  focus_window(w);
  // The pings wake the program's main loop 20 times a second: they run while the page works, and
  // stop while CPU is read.
  std::optional<WmPingSampler> ping, control_ping;
  std::vector<double> trips, control_trips;
  const unsigned long window_id = window_of(w.pid());
  std::vector<Span> pinged;
  const auto start_pings = [&] {
    pinged.push_back({monotonic_seconds(), 0});
    if (window_id != 0) ping.emplace(window_id, 50ms);
    if (control_id != 0) control_ping.emplace(control_id, 50ms);
  };
  const auto stop_pings = [&] {
    if (!pinged.empty() && pinged.back().to == 0) pinged.back().to = monotonic_seconds();
    for (auto [sampler, into] :
         {std::pair{&ping, &trips}, std::pair{&control_ping, &control_trips}}) {
      if (!*sampler) continue;
      const std::vector<double> more = (*sampler)->take();
      into->insert(into->end(), more.begin(), more.end());
      sampler->reset();
    }
  };
  start_pings();
  double gap_load = 0, bare_load = 0;
  const double dashboard_ms = open_dashboard(w, control, gap_load, bare_load);
  // The figures of a busy day arrive after the first rows.
  pause(w, 5s);
  const double gap_opening = take_page_gap(w);
  const double bare_opening = take_page_gap(control);
  const double gap_startup = std::max(gap_load, gap_opening);
  print_trace(w, "the start-up");
  if (o.startup_only) {
    const auto nodes = w.evaluate("document.getElementsByTagName('*').length");
    std::printf(
        "start-up: worst 10 ms timer gap %.0f ms (the page's load and the login %.0f ms, the "
        "day's opening %.0f ms), dashboard %.0f ms after the click, %s elements; load average "
        "%s\n",
        gap_startup, gap_load, gap_opening, dashboard_ms, nodes ? nodes->dump().c_str() : "?",
        load_average().c_str());
    return 0;
  }
  if (!o.paint_probe.empty()) {
    // The day dashboard settled, with nothing else asked of the page.
    w.evaluate("window.__bench.stop(), true");
    stop_pings();
    std::this_thread::sleep_for(3s);
    paint_probe(w, o.paint_probe, o.paint_pictures);
    return 0;
  }
  const pid_t program = w.pid();
  const auto web = web_process(program);
  if (!web) fail("no web process", w.log());
  if (o.work_minutes > 0) {
    w.evaluate("window.__bench.stop(), true");
    stop_pings();
    w.disconnect();
    std::printf("the dashboard settling for 20 s, then %d minutes of work ...\n", o.work_minutes);
    std::fflush(stdout);
    std::this_thread::sleep_for(20s);
    if (o.trace_ms > 0) {
      // Every task of one refresh that brings new rows.
      if (!w.reconnect()) fail("inspector lost", w.log());
      int serial = 1000;
      if (!record_rows(w.database(), 2, serial)) fail("recording rows failed");
      add_page_css(w, o.overlay_css);
      start_trace(w, o.trace_ms, o.trace_file);
      w.evaluate("window.dispatchEvent(new Event('focus')), true");
      pause(w, 2000ms);
      print_trace(w, "one refresh with two new rows");
      w.disconnect();
    }
    const WorkHour h = work_hour(w, *web, o.work_minutes,
                                 std::chrono::seconds(o.work_every_seconds), o.overlay_css);
    return report_work_hour(h, o.work_every_seconds);
  }

  // 1. Idle: the dashboard left alone, inspector disconnected, the page's sampler stopped.
  w.evaluate("window.__bench.stop(), true");
  stop_pings();
  w.disconnect();
  // What the start-up leaves behind (the allocators handing the start-up's memory back, the first
  // compiled code) is read apart from the idle that follows.
  CpuShare settling, idle;
  double web_idle_per_s = 0, program_idle_per_s = 0;
  std::vector<double> detached_web_ms, detached_program_ms;
  if (o.gaps_only) {
    std::this_thread::sleep_for(5s);
    if (!w.reconnect()) fail("inspector lost", w.log());
  } else {
    std::printf("the dashboard settling for 20 s ...\n");
    settling = cpu_percent_over(program, 20s);
    std::printf("idle dashboard for %d s ...\n", o.idle_seconds);
    const double idle_start_web = process_cpu_seconds(*web).value_or(0);
    const double idle_start_program = process_cpu_seconds(program).value_or(0);
    idle = cpu_percent_over(program, std::chrono::seconds(o.idle_seconds));
    web_idle_per_s = (process_cpu_seconds(*web).value_or(0) - idle_start_web) / o.idle_seconds;
    program_idle_per_s =
        (process_cpu_seconds(program).value_or(0) - idle_start_program) / o.idle_seconds;

    // 2. Refreshes with nothing new: with no inspector attached, then through it.
    for (const RefreshCost& c : detached_refreshes(w, *web, o.refreshes)) {
      detached_web_ms.push_back(c.web_ms);
      detached_program_ms.push_back(c.program_ms);
    }
  }
  w.evaluate("window.__bench.answers = {}, window.__bench.start(), true");
  take_page_gap(control);
  std::vector<double> web_ms, program_ms;
  for (int i = 0; i < o.refreshes; ++i) {
    const RefreshCost c = measure_refresh(w, *web, web_idle_per_s, program_idle_per_s);
    web_ms.push_back(c.web_ms);
    program_ms.push_back(c.program_ms);
  }
  if (o.trace_ms > 0) {
    // Every task of one more refresh, however short.
    start_trace(w, 0.5, o.trace_file);
    w.evaluate("window.dispatchEvent(new Event('focus')), true");
    pause(w, 1500ms);
    print_trace(w, "one refresh with nothing new");
  }
  const std::vector<double> answers = answer_times(w, "get_recent_activities (after an id)");
  const double gap_refresh = take_page_gap(w);
  const double bare_refresh = take_page_gap(control);
  start_pings();  // the large answers of the category change and the week
  ask_screenshot_stats(w, 5);
  const std::vector<double> stats_times = answer_times(w, "get_screenshot_stats");
  take_page_gap(w);  // the calls' answers are not the page's own work
  take_page_gap(control);

  // 3. A category set in All Activity, then the refresh.
  start_trace(w, o.trace_ms, o.trace_file);
  if (!change_a_category(w)) fail("no category change", w.log());
  const double gap_category = take_page_gap(w);
  const double bare_category = take_page_gap(control);
  print_trace(w, "the category change");
  const std::vector<double> full_reads = answer_times(w, "get_recent_activities");

  // 3b. The panels in and out, Escape, a search, the week and Today, each beside the bare window.
  const auto header_button = [](const char* label) {
    return fmt::format("[...document.querySelectorAll('.app-header button')].find((b) => "
                       "b.textContent.includes('{}'))",
                       label);
  };
  const std::string view_button =
      "[...document.querySelectorAll('.view-toggle button')].find((b) => b.textContent === ";
  const std::string escape =
      "document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))";
  const std::string dashboard_shown = "!!document.querySelector('.view-toggle')";
  std::vector<PhaseGap> phases = {
      {"start-up: the page's load and the login", gap_load, bare_load},
      {"start-up: the day's opening", gap_opening, bare_opening},
      {"refreshes with nothing new", gap_refresh, bare_refresh},
      {"category change and its refresh", gap_category, bare_category},
  };
  phases.push_back(phase_gap(w, control, "Settings in",
                             "document.querySelector('.settings-btn-header').click()", ""));
  phases.push_back(phase_gap(w, control, "Settings out by Escape", escape, dashboard_shown));
  phases.push_back(phase_gap(w, control, "All Activity in", header_button("All Activity") + ".click()",
                             "!!document.querySelector('.all-activity-search')"));
  phases.push_back(phase_gap(
      w, control, "All Activity search",
      "(() => { const s = document.querySelector('.all-activity-search'); "
      "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(s, 'file'); "
      "s.dispatchEvent(new Event('input', { bubbles: true })); })()",
      ""));
  phases.push_back(phase_gap(w, control, "All Activity out by Escape", escape, dashboard_shown));

  // 4. Memory with the week shown.
  phases.push_back(phase_gap(w, control, "week view", view_button + "'Week').click()",
                             "document.querySelectorAll('.heatmap-cell').length === 168"));
  phases.push_back(phase_gap(w, control, "Today", view_button + "'Today').click()", ""));
  phases.push_back(phase_gap(w, control, "week again (for the memory)",
                             view_button + "'Week').click()",
                             "document.querySelectorAll('.heatmap-cell').length === 168"));
  stop_pings();
  const std::string control_log = control.log();
  control.stop();
  if (o.gaps_only) {
    std::printf("\n%d activities over the last %s, %d older\n", o.activities,
                o.week ? "week" : "seven hours", o.history);
    report_gaps(phases, dashboard_ms);
    std::printf("load average at the start: %s; at the end: %s\n", load_at_start.c_str(),
                load_average().c_str());
    w.stop();
    return g_missed > 0 ? 1 : 0;
  }
  w.evaluate("window.__bench.stop(), true");
  w.disconnect();
  std::this_thread::sleep_for(5s);
  const PrivateMemory memory = private_memory(*web);

  // 5. The memory slope over a long run of the day dashboard.
  std::vector<std::pair<double, double>> memory_points;
  if (o.memory_minutes > 0) {
    if (!w.reconnect()) fail("inspector lost", w.log());
    w.evaluate(
        "[...document.querySelectorAll('.view-toggle button')].find((b) => b.textContent === "
        "'Day').click(), true");
    w.disconnect();
    std::printf("day dashboard for %d minutes, memory every 30 s ...\n", o.memory_minutes);
    if (!o.memory_probes.empty()) fs::create_directories(o.memory_probe_dir);
    std::vector<zarno::bench::MemoryProbe> probes;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i <= o.memory_minutes * 2; ++i) {
      std::this_thread::sleep_until(t0 + std::chrono::seconds(30 * i));
      const double minutes = i / 2.0;
      const double dirty = private_memory(*web).dirty;
      if (minutes >= 5) memory_points.emplace_back(minutes, dirty);
      std::fprintf(stderr, "  %5.1f min  %.1f MiB\n", minutes, dirty);
      // The probe right after the sample, so the samples stay on their 30 s grid.
      if (i % 2 == 0 && std::count(o.memory_probes.begin(), o.memory_probes.end(), i / 2)) {
        if (!w.reconnect()) fail("inspector lost", w.log());
        probes.push_back(
            zarno::bench::probe_memory(*w.inspector(), *web, minutes, o.memory_probe_dir));
        w.disconnect();
        zarno::bench::print_probe(probes.back(),
                                  probes.size() > 1 ? &probes[probes.size() - 2] : nullptr);
        std::fflush(stderr);
      }
    }
    if (probes.size() > 2) {
      std::fprintf(stderr, "  the last probe beside the first:\n");
      zarno::bench::print_probe(probes.back(), &probes.front(), 25);
    }
  }
  w.stop();

  const OverlayRounds rounds = measure_overlay_rounds(self, o.overlay_css, bare);
  const CpuShare login_cpu = median_round(rounds.login);
  const CpuShare bare_overlay = median_round(rounds.bare), floor = median_round(rounds.floor);

  std::printf(
      "\n%d activities over the last %s, %d older, %d screenshots; %s; CPU as %% of one "
      "core\n",
      o.activities, o.week ? "week" : "seven hours", o.history, o.screenshots,
      wm ? "openbox" : (o.window_manager ? "window manager already running" : "no window manager"));
  report_gaps(phases, dashboard_ms);
  const double p99 = percentile(trips, 0.99), worst = percentile(trips, 1.0);
  row("GTK main loop, _NET_WM_PING round trip p99", fmt::format("{:.1f} ms", p99), "< 50 ms",
      !trips.empty() && p99 < 50);
  row("GTK main loop, _NET_WM_PING round trip max", fmt::format("{:.1f} ms", worst), "< 100 ms",
      !trips.empty() && worst < 100);
  std::printf("  %zu pings, median %.1f ms\n", trips.size(), percentile(trips, 0.5));
  const double control_p99 = percentile(control_trips, 0.99);
  const double control_max = percentile(control_trips, 1.0);
  row("  bare window beside it, the same pings (baseline) p99",
      fmt::format("{:.1f} ms", control_p99), "-", true);
  row("  bare window beside it, the same pings (baseline) max",
      fmt::format("{:.1f} ms", control_max), "-", true);
  std::printf("  %zu pings, median %.1f ms; ratio to the baseline: p99 %.2f, max %.2f\n",
              control_trips.size(), percentile(control_trips, 0.5),
              p99 / std::max(control_p99, 0.1), worst / std::max(control_max, 0.1));
  if (control_p99 >= 50 || control_max >= 100)
    std::printf(
        "  the bare window misses the goal too: that is this machine's load, not the "
        "program's; read the ratio\n");
  print_long_turns("the program", w.log(), pinged);
  print_long_turns("the bare window", control_log, pinged);
  row("one refresh with nothing new: answer (median)", fmt::format("{:.1f} ms", median(answers)),
      "< 20 ms", !answers.empty() && median(answers) < 20);
  std::printf("  each answer: ");
  for (double v : answers) std::printf("%.1f ms  ", v);
  std::printf("\n");
  row("one refresh with nothing new: web process (median)",
      fmt::format("{:.1f} ms", median(detached_web_ms)), "< 20 ms", median(detached_web_ms) < 20);
  std::printf("  each refresh, web process: ");
  for (double v : detached_web_ms) std::printf("%.1f ms  ", v);
  std::printf("\n  each refresh, program:     ");
  for (double v : detached_program_ms) std::printf("%.1f ms  ", v);
  std::printf("\n  the same through the attached inspector, web process (median %.1f ms): ",
              median(web_ms));
  for (double v : web_ms) std::printf("%.1f ms  ", v);
  std::printf("\n  program: ");
  for (double v : program_ms) std::printf("%.1f ms  ", v);
  std::printf("\n  full reads of the list (start-up, after edits): %zu\n", full_reads.size());
  if (o.screenshots > 0) {
    row("screenshot counts (get_screenshot_stats): answer (median)",
        fmt::format("{:.1f} ms", median(stats_times)), "< 50 ms",
        !stats_times.empty() && median(stats_times) < 50);
    std::printf("  each answer: ");
    for (double v : stats_times) std::printf("%.1f ms  ", v);
    std::printf("\n");
  }
  row("idle dashboard, all processes", fmt::format("{:.2f} %", idle.all), "< 1 %", idle.all < 1);
  std::printf("  %s\n", breakdown(idle).c_str());
  std::printf("  the 20 s before it, as the dashboard settled after start-up: %.2f %% (%s)\n",
              settling.all, breakdown(settling).c_str());
  row("web process private dirty memory, week shown", fmt::format("{:.0f} MiB", memory.dirty),
      "<= 150", memory.dirty <= 150);
  std::printf("  %s\n", memory_text(memory).c_str());
  row("  bare window's web process (baseline)", fmt::format("{:.0f} MiB", bare.memory.dirty), "-",
      true);
  std::printf("  %s\n", memory_text(bare.memory).c_str());
  std::printf("  ratio to the bare window: %.2f (clean pages included: %.2f)\n",
              memory.dirty / bare.memory.dirty, memory.total() / bare.memory.total());
  if (o.memory_minutes > 0) {
    const double slope = slope_per_hour(memory_points);
    row("web process private dirty memory, slope", fmt::format("{:+.2f} MiB/h", slope), "< 1 MiB/h",
        slope < 1);
    std::printf("  fitted over minutes 5 to %d: %.1f -> %.1f MiB\n", o.memory_minutes,
                memory_points.empty() ? 0 : memory_points.front().second,
                memory_points.empty() ? 0 : memory_points.back().second);
  }
  const double overlay_ratio = login_cpu.all / std::max(floor.all, 0.01);
  row("login overlay, e-mail field focused, all processes", fmt::format("{:.2f} %", login_cpu.all),
      "<= 1.2x floor", overlay_ratio <= 1.2);
  std::printf("  %s\n", breakdown(login_cpu).c_str());
  row("  bare window, the same overlay and focus (baseline)",
      fmt::format("{:.2f} %", bare_overlay.all), "-", true);
  std::printf("  %s\n", breakdown(bare_overlay).c_str());
  row("  one focused field on a blank page, same window (floor)", fmt::format("{:.2f} %", floor.all),
      "-", true);
  std::printf("  %s\n", breakdown(floor).c_str());
  std::printf("  ratio to the floor: %.2f, to the bare overlay: %.2f\n", overlay_ratio,
              login_cpu.all / std::max(bare_overlay.all, 0.01));
  std::printf("  medians of %d rounds, each: login overlay %s; bare overlay %s; floor %s\n",
              kOverlayRounds, rounds_text(rounds.login).c_str(), rounds_text(rounds.bare).c_str(),
              rounds_text(rounds.floor).c_str());
  std::printf("load average at the start: %s; at the end: %s\n", load_at_start.c_str(),
              load_average().c_str());
  if (g_missed > 0) std::printf("%d goal(s) missed\n", g_missed);
  return g_missed > 0 ? 1 : 0;
}
