// Page benchmark: what the real window costs with a full history. The program runs under the
// current X server in folders of its own, on a database seeded with a week of activities (10,000
// by default), its page driven through WebKit's remote inspector; the inspector is disconnected
// while idle CPU and memory are read, since an attached inspector makes the page do work of its
// own.
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/page_bench
//       [--activities N] [--idle-seconds S] [--refreshes N]
//
// Figures, each beside its goal:
//   1. idle dashboard: CPU of all the program's processes together (the program and its WebKit
//      processes) over S seconds of the day dashboard, refreshes included, as % of one core;
//   2. one refresh (the page's focus refresh: the activity list and the tracking health) with
//      N stored activities: web-process CPU in ms, the program's beside it, median of the runs;
//   3. web-process private memory (its private dirty pages; the clean ones shown beside) with
//      the seeded week shown, in MiB, and its ratio to a bare window: the same shell and bundle
//      with no program behind the page (every command unanswered), measured first in the same run;
//   4. the login overlay with its e-mail field focused: CPU of all processes, % of one core,
//      beside the bare window, which shows the same overlay with the same focus, and the floor:
//      that window with nothing but one focused text field (WebKitGTK redraws a blinking caret).
// CPU comes from /proc/PID/stat (10 ms ticks); the runs are long enough for that grain.
#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_context.h"
#include "fixtures/child_process.h"
#include "fixtures/real_window.h"
#include "proc_stats.h"
#include "shell/shell_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zarno::bench::process_cpu_seconds;
using zarno::testing::RealWindow;

struct Options {
  int activities = 10000;
  int idle_seconds = 60;
  int refreshes = 5;
};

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
  zarno::shell::ShellBuilder builder;
  builder.invoke_handler([](zarno::shell::InvokeRequest) { return false; });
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
Bare measure_bare_window(const std::string& self) {
  RealWindow w;
  if (!w.start({}, {self, "--bare-window"}))
    fail("the bare window's page never became inspectable", w.log());
  if (!w.wait_until("document.activeElement === document.querySelector('#login-email')", 60s))
    fail("the bare window shows no login overlay", w.log());
  const auto web = web_process(w.pid());
  if (!web) fail("the bare window started no web process");
  w.disconnect();
  std::this_thread::sleep_for(5s);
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

void start_or_fail(RealWindow& w) {
  if (!w.start()) fail("the page never became inspectable", w.log());
}

// Chooses demo mode on the login overlay and waits for the day dashboard with its figures.
void open_dashboard(RealWindow& w) {
  if (!w.wait_until("!!document.querySelector('.demo-btn')", 60s))
    fail("no login overlay", w.log());
  w.evaluate("document.querySelector('.demo-btn').click(), true");
  if (!w.wait_until("!!document.querySelector('.timeline-card') && "
                    "document.querySelectorAll('.activity-item').length > 0",
                    60s))
    fail("no day dashboard with the seeded activities", w.log());
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void row(const char* what, const std::string& figure, const std::string& goal, bool met) {
  std::printf("%-58s %14s   goal %-10s %s\n", what, figure.c_str(), goal.c_str(),
              met ? "met" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--bare-window") return run_bare_window();
    if (arg == "--activities" && i + 1 < argc) {
      o.activities = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--idle-seconds" && i + 1 < argc) {
      o.idle_seconds = std::max(5, std::atoi(argv[++i]));
    } else if (arg == "--refreshes" && i + 1 < argc) {
      o.refreshes = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr,
                   "usage: page_bench [--activities N] [--idle-seconds S] [--refreshes N]\n");
      return 2;
    }
  }
  if (std::getenv("DISPLAY") == nullptr) fail("no X display (run it under xvfb-run -a)");
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
    fail("no session bus (run it under dbus-run-session)");
  const std::string self = fs::canonical("/proc/self/exe");

  std::printf("bare window (same shell and bundle, no program) ...\n");
  const Bare bare = measure_bare_window(self);

  std::printf("seeding %d activities over the last seven days ...\n", o.activities);
  RealWindow w;
  if (!zarno::testing::seed_week(w.database(), o.activities)) fail("seeding failed");
  start_or_fail(w);
  open_dashboard(w);
  const pid_t program = w.pid();
  const auto web = web_process(program);
  if (!web) fail("no web process", w.log());

  // 1. Idle: the dashboard left alone, inspector disconnected.
  w.disconnect();
  std::this_thread::sleep_for(3s);
  std::printf("idle dashboard for %d s ...\n", o.idle_seconds);
  const double idle_start_web = process_cpu_seconds(*web).value_or(0);
  const double idle_start_program = process_cpu_seconds(program).value_or(0);
  const CpuShare idle = cpu_percent_over(program, std::chrono::seconds(o.idle_seconds));
  const double web_idle_per_s =
      (process_cpu_seconds(*web).value_or(0) - idle_start_web) / o.idle_seconds;
  const double program_idle_per_s =
      (process_cpu_seconds(program).value_or(0) - idle_start_program) / o.idle_seconds;

  // 2. Refreshes.
  if (!w.reconnect()) fail("inspector lost", w.log());
  std::vector<double> web_ms, program_ms;
  for (int i = 0; i < o.refreshes; ++i) {
    const RefreshCost c = measure_refresh(w, *web, web_idle_per_s, program_idle_per_s);
    web_ms.push_back(c.web_ms);
    program_ms.push_back(c.program_ms);
  }

  // 3. Memory with the week shown.
  const std::string week_button =
      "[...document.querySelectorAll('.view-toggle button')].find((b) => b.textContent === "
      "'Week')";
  w.evaluate(week_button + ".click(), true");
  if (!w.wait_until("document.querySelectorAll('.heatmap-cell').length === 168", 30s))
    fail("no week view", w.log());
  w.disconnect();
  std::this_thread::sleep_for(5s);
  const PrivateMemory memory = private_memory(*web);
  w.stop();

  // 4. The login overlay with its e-mail field focused, on a fresh program.
  RealWindow login;
  start_or_fail(login);
  if (!login.wait_until("!!document.querySelector('#login-email')", 60s))
    fail("no login overlay", login.log());
  const unsigned long id = login.window();
  zarno::testing::run_and_read({"xdotool", "windowfocus", std::to_string(id)});
  login.evaluate("document.querySelector('#login-email').focus(), true");
  if (!login.wait_until("document.activeElement === document.querySelector('#login-email')"))
    fail("the e-mail field took no focus", login.log());
  login.disconnect();
  std::this_thread::sleep_for(2s);
  const CpuShare login_cpu = cpu_percent_over(login.pid(), 15s);
  login.stop();

  std::printf("\n%d activities; CPU as %% of one core\n", o.activities);
  row("idle dashboard, all processes", fmt::format("{:.2f} %", idle.all), "< 1 %", idle.all < 1);
  std::printf("  %s\n", breakdown(idle).c_str());
  row("one refresh, web process (median)", fmt::format("{:.0f} ms", median(web_ms)), "< 50 ms",
      median(web_ms) < 50);
  std::printf("  each refresh, web process: ");
  for (double v : web_ms) std::printf("%.0f ms  ", v);
  std::printf("\n  each refresh, program:     ");
  for (double v : program_ms) std::printf("%.0f ms  ", v);
  std::printf("\n");
  row("web process private dirty memory, seeded week", fmt::format("{:.0f} MiB", memory.dirty),
      "<= 150", memory.dirty <= 150);
  std::printf("  %s\n", memory_text(memory).c_str());
  row("  bare window's web process (baseline)", fmt::format("{:.0f} MiB", bare.memory.dirty), "-",
      true);
  std::printf("  %s\n", memory_text(bare.memory).c_str());
  std::printf("  ratio to the bare window: %.2f (clean pages included: %.2f)\n",
              memory.dirty / bare.memory.dirty, memory.total() / bare.memory.total());
  row("login overlay, e-mail field focused, all processes", fmt::format("{:.2f} %", login_cpu.all),
      "idle < 1 %", login_cpu.all < 1);
  std::printf("  %s\n", breakdown(login_cpu).c_str());
  row("  bare window, the same overlay and focus (baseline)",
      fmt::format("{:.2f} %", bare.idle.all), "-", true);
  std::printf("  %s\n", breakdown(bare.idle).c_str());
  std::printf("  ratio to the bare window: %.2f\n", login_cpu.all / bare.idle.all);
  row("  one focused field on a blank page, same window (floor)",
      fmt::format("{:.2f} %", bare.plain_field.all), "-", true);
  std::printf("  %s\n", breakdown(bare.plain_field).c_str());
  return 0;
}
