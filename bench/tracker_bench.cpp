// Tracking pass benchmark: the CPU one pass of the tracking loop costs, measured on the loop's own
// thread while it runs as the program runs it (run_tracking_loop with the platform's tracker, a
// database file on disk, its minute checkpoints and a store whenever the window in front changes),
// beside, in the same run:
// - the X reads alone (window, title, program, idle) through the X11 session tracker (the X11
//   window and idle sources as a pair on one connection);
// - the same facts read the way shell-based trackers do: one `xdotool getactivewindow
//   getwindowname` and one `xprintidle` process per pass (which does not even name the program,
//   so the baseline is the cheaper side of a fair comparison).
//
//   xvfb-run -a tracker_bench [--passes N] [--rounds R] [--goal-ms G]
//   tracker_bench --loop-only [--passes N] [--rounds R] [--goal-ms G]
//   xvfb-run -a tracker_bench --program-only ...   (no other journal modes: quicker rounds)
//   xvfb-run -a tracker_bench --steady-only ...    (the program's steady loop alone, to profile)
//
// On X11 it needs an X server (Xvfb is meant: the bench may change the root window's properties)
// and the Debian packages xdotool and xprintidle. It opens a window of its own and makes it the
// foreground one; with no window manager running it plays the manager's part by naming the window
// in _NET_ACTIVE_WINDOW, and removes those root properties again at the end.
// The loop runs two days of work: a steady one (the same window in front all along, as an xterm
// a user reads in; the checkpoint is its only write, once a minute), whose pass is the goal
// figure, and one whose window title changes once a minute of the loop's time (an activity
// stored and a new checkpoint every minute), printed beside it. Both run again on the database
// file in other journal modes, for comparison.
// With --loop-only (meant for Wayland sessions, and for profiling) only the loop is measured,
// with the session's sources and whatever window the desktop has in front, and each pass asks
// whether the desktop's hook (the GNOME extension, KWin) still answers, as the program's do.
//
// The loop's passes run back to back: its 5 s sleeps are a clock's (FakeClock), so the checkpoint
// still comes every 11 passes. CPU is the loop thread's own clock (CLOCK_THREAD_CPUTIME_ID); the
// reads alone and the baseline count user + system time of this process and its reaped children.
// Figures are medians over the rounds. It exits 1 when a goal is missed (the steady loop's pass
// and the X reads each under --goal-ms, 0.05 ms by default).
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "db/database.h"
#include "platform/linux/linux_services.h"
#include "platform/linux/session_sources.h"
#include "platform/linux/x11_window_source.h"
#include "proc_stats.h"
#include "testing/fake_clock.h"
#include "tracker/tracking_loop.h"
#include "util/console.h"

// Last: Xlib's macros (Status, None, Bool) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace {

using zarno::bench::process_cpu_seconds;

constexpr const char* kTitle = "zarno tracker bench window";

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// User + system CPU seconds of this process and of the children it has reaped.
double cpu_seconds() {
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) +
         seconds(children.ru_stime);
}

// The process serving `display` (":N" or ":N.S"): an Xvfb or Xorg whose arguments include ":N".
std::optional<pid_t> find_x_server(std::string display) {
  display = display.substr(0, display.find('.'));
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    if (args.empty()) continue;
    const std::string program = std::filesystem::path(args[0]).filename();
    if (program != "Xvfb" && program != "Xorg" && program != "X") continue;
    if (std::find(args.begin(), args.end(), display) != args.end()) return std::stoi(pid);
  }
  return std::nullopt;
}

// Runs a program to its end and returns its standard output, as a tracker reading its facts
// through helper programs does; nullopt when it cannot be started or fails.
std::optional<std::string> run_and_read(std::vector<std::string> args) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  char buffer[512];
  ssize_t n = 0;
  while (rc == 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  if (rc != 0) return std::nullopt;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The bench's foreground window, on a connection of its own.
class BenchWindow {
 public:
  explicit BenchWindow(Display* display) : display_(display) {
    const Window root = DefaultRootWindow(display_);
    window_ = XCreateSimpleWindow(display_, root, 0, 0, 200, 100, 0, 0, 0);
    XStoreName(display_, window_, kTitle);
    const std::string title = kTitle;
    XChangeProperty(display_, window_, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    long pid = getpid();
    XChangeProperty(display_, window_, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XMapRaised(display_, window_);
    XSync(display_, False);

    long window_value = static_cast<long>(window_);
    if (!has_property(root, "_NET_SUPPORTING_WM_CHECK")) {
      // No window manager: say what one would, so xdotool accepts _NET_ACTIVE_WINDOW.
      stand_in_manager_ = true;
      long supported = static_cast<long>(atom("_NET_ACTIVE_WINDOW"));
      XChangeProperty(display_, root, atom("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&supported), 1);
      XChangeProperty(display_, root, atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&window_value), 1);
    } else {
      // Ask the running manager to bring the window to the front.
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = window_;
      event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
      event.xclient.format = 32;
      event.xclient.data.l[0] = 2;  // a pager's request, which managers honour
      event.xclient.data.l[1] = CurrentTime;
      XSendEvent(display_, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }
    XSync(display_, False);
  }

  ~BenchWindow() {
    if (stand_in_manager_) {
      const Window root = DefaultRootWindow(display_);
      XDeleteProperty(display_, root, atom("_NET_ACTIVE_WINDOW"));
      XDeleteProperty(display_, root, atom("_NET_SUPPORTED"));
    }
    XDestroyWindow(display_, window_);
    XSync(display_, False);
  }
  BenchWindow(const BenchWindow&) = delete;
  BenchWindow& operator=(const BenchWindow&) = delete;

  void set_title(const std::string& title) {
    XStoreName(display_, window_, title.c_str());
    XChangeProperty(display_, window_, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    XSync(display_, False);
  }

 private:
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }
  bool has_property(Window w, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display_, w, atom(name), 0, 1, False, AnyPropertyType, &type, &format,
                       &items, &after, &data);
    if (data != nullptr) XFree(data);
    return type != 0;
  }

  Display* display_;
  Window window_ = 0;
  bool stand_in_manager_ = false;
};

struct Cost {
  double cpu = 0;                    // this process and its children, seconds
  std::optional<double> server_cpu;  // the X server, seconds
};

Cost measure(int passes, std::optional<pid_t> server, const std::function<bool()>& pass) {
  const double start = cpu_seconds();
  const auto server_start = server ? process_cpu_seconds(*server) : std::nullopt;
  for (int i = 0; i < passes; ++i) {
    if (!pass()) {
      std::fprintf(stderr, "tracker_bench: pass %d failed\n", i);
      std::exit(1);
    }
  }
  Cost cost{cpu_seconds() - start, std::nullopt};
  const auto server_end = server ? process_cpu_seconds(*server) : std::nullopt;
  if (server_start && server_end) cost.server_cpu = *server_end - *server_start;
  return cost;
}

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The loop's clock: FakeClock's time, which only its sleeps move, and a look at every sleep (the
// end of a pass) on the loop's thread.
class PassClock : public zarno::FakeClock {
 public:
  explicit PassClock(std::function<void()> on_sleep) : on_sleep_(std::move(on_sleep)) {}
  void sleep_for(std::chrono::nanoseconds d) override {
    on_sleep_();
    FakeClock::sleep_for(d);
  }

 private:
  std::function<void()> on_sleep_;
};

// Asks `work` of the main thread and waits for it, so its cost stays off the loop's thread.
class MainThreadErrands {
 public:
  void ask(std::function<void()> work) {
    std::unique_lock lock(mutex_);
    work_ = std::move(work);
    cv_.notify_all();
    cv_.wait(lock, [&] { return !work_; });
  }
  // Runs the errands until `done` says so.
  void serve(const std::function<bool()>& done) {
    std::unique_lock lock(mutex_);
    while (!done()) {
      cv_.wait_for(lock, std::chrono::milliseconds(20), [&] { return static_cast<bool>(work_); });
      if (work_) {
        work_();
        work_ = nullptr;
        cv_.notify_all();
      }
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::function<void()> work_;
};

struct LoopCost {
  double cpu_per_pass = 0;   // seconds, the loop's thread
  int64_t stored = 0;        // activities stored over the measured passes
  std::string journal_mode;  // the database file's, as the loop ran
};

std::string journal_mode(sqlite3* connection) {
  sqlite3_stmt* stmt = nullptr;
  std::string mode = "?";
  if (sqlite3_prepare_v2(connection, "PRAGMA journal_mode", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW)
    mode = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  return mode;
}

// The session's sources, chosen once as start-up does.
zarno::LinuxDesktopSources& session_desktop() {
  static const zarno::LinuxServices services = zarno::make_linux_services();
  return *services.sources;
}

// Runs the tracking loop for `warm` + `passes` passes on a database in `folder` and returns the
// loop thread's CPU over the last `passes`. `change_title`, when set, is called on the main thread
// every 12 passes (a minute of the loop's time).
// With `hook_each_pass`, each pass also asks whether the desktop's hook still answers, as every
// pass of the program does: its passes are further apart than the check's interval.
LoopCost measure_loop(const std::filesystem::path& folder, int warm, int passes,
                      const std::function<void(int)>& change_title, const char* pragmas = nullptr,
                      bool hook_each_pass = false) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  MainThreadErrands errands;
  std::atomic<bool> finished{false};
  int sleeps = 0;
  double start_cpu = 0, end_cpu = 0;
  zarno::SharedGuarded<bool> is_tracking = zarno::make_shared_guarded<bool>(true);
  int64_t stored_at_start = 0;
  std::shared_ptr<zarno::SharedGuarded<zarno::Database>> db_slot =
      std::make_shared<zarno::SharedGuarded<zarno::Database>>();
  const auto count_rows = [&] {
    return (*db_slot)->with([](zarno::Database& db) {
      auto stats = db.get_db_stats();
      return stats.ok() ? stats->total_activities : -1;
    });
  };
  auto clock = std::make_shared<PassClock>([&] {
    if (hook_each_pass) session_desktop().check_desktop_hooks(true);
    ++sleeps;
    if (sleeps == warm) {
      stored_at_start = count_rows();
      start_cpu = thread_cpu_seconds();
    } else if (sleeps == warm + passes) {
      end_cpu = thread_cpu_seconds();
      is_tracking->set(false);
    }
    if (change_title && sleeps % 12 == 0 && sleeps < warm + passes) {
      const int n = sleeps / 12;
      errands.ask([&, n] { change_title(n); });
    }
  });
  auto opened = zarno::Database::open(folder / "zarno.db", clock);
  if (!opened) {
    std::fprintf(stderr, "tracker_bench: %s\n", opened.error().c_str());
    std::exit(1);
  }
  if (pragmas != nullptr &&
      sqlite3_exec(opened->raw_handle(), pragmas, nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "tracker_bench: %s failed\n", pragmas);
    std::exit(1);
  }
  const std::string mode = journal_mode(opened->raw_handle());
  *db_slot = zarno::make_shared_guarded<zarno::Database>(std::move(*opened));
  zarno::TrackingShared shared{*db_slot, is_tracking,
                               zarno::make_shared_guarded<zarno::UtcTime>(clock->now_utc()),
                               std::make_shared<zarno::TaskGeneration>()};
  const uint64_t generation = shared.generation->bump();
  std::thread loop([&] {
    zarno::run_tracking_loop(shared, generation, session_desktop().make_tracker(), clock);
    finished = true;
  });
  errands.serve([&] { return finished.load(); });
  loop.join();
  LoopCost cost{(end_cpu - start_cpu) / passes, 0, mode};
  cost.stored = count_rows() - stored_at_start;
  return cost;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// A fresh folder for the loop's database beside the current folder (a disk, so its syncs cost
// what they cost the user), removed at the end.
std::filesystem::path bench_folder() {
  std::string name = (std::filesystem::current_path() / "tracker_bench.XXXXXX").string();
  if (mkdtemp(name.data()) == nullptr) {
    std::perror("tracker_bench: mkdtemp");
    std::exit(1);
  }
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  int passes = 1000;
  int rounds = 5;
  double goal_ms = 0.05;
  bool loop_only = false;
  bool program_only = false;
  bool steady_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--passes" && i + 1 < argc) {
      passes = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--goal-ms" && i + 1 < argc) {
      goal_ms = std::atof(argv[++i]);
    } else if (arg == "--loop-only") {
      loop_only = true;
    } else if (arg == "--program-only") {
      program_only = true;
    } else if (arg == "--steady-only") {
      program_only = steady_only = true;
    } else {
      std::fprintf(stderr,
                   "usage: tracker_bench [--loop-only | --program-only | --steady-only] [--passes N] "
                   "[--rounds R] "
                   "[--goal-ms G]\n");
      return 2;
    }
  }
  // The loop's lines (start, heartbeat, stop) are the program's; the bench keeps them quiet.
  zarno::console::Capture quiet;
  const std::filesystem::path folder = bench_folder();
  const int warm = 24;
  const int loop_passes = std::max(passes, 24);
  int exit_code = 0;

  if (loop_only) {
    std::vector<double> loop_ms;
    int64_t stored = 0;
    for (int r = 0; r < rounds; ++r) {
      const LoopCost cost = measure_loop(folder / "db", warm, loop_passes, nullptr, nullptr, true);
      loop_ms.push_back(cost.cpu_per_pass * 1000);
      stored += cost.stored;
    }
    std::filesystem::remove_all(folder);
    const double pass_ms = median(loop_ms);
    const char* session = std::getenv("XDG_SESSION_TYPE");
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf(
        "tracker_bench --loop-only (session %s, desktop %s): %d rounds of %d passes, load %.1f "
        "%.1f %.1f\n",
        session != nullptr ? session : "unset",
        std::getenv("XDG_CURRENT_DESKTOP") != nullptr ? std::getenv("XDG_CURRENT_DESKTOP")
                                                      : "unset",
        rounds, loop_passes, load[0], load[1], load[2]);
    std::printf("  sources: %s\n", session_desktop()
                                         .current()
                                         ->describe(zarno::SessionProbe{
                                             zarno::SessionEnvironment::from_process(), {}})
                                         .c_str());
    std::printf("  tracking loop, CPU per pass (loop thread, median) %9.4f ms  (< %.3f ms)\n",
                pass_ms, goal_ms);
    std::printf("  rounds [min-max]                                  %9.4f-%.4f ms\n",
                *std::min_element(loop_ms.begin(), loop_ms.end()),
                *std::max_element(loop_ms.begin(), loop_ms.end()));
    std::printf("  activities stored while measured                  %9lld\n",
                static_cast<long long>(stored));
    if (pass_ms >= goal_ms) {
      std::printf("  GOAL MISSED\n");
      exit_code = 1;
    }
    return exit_code;
  }

  const char* display_name = std::getenv("DISPLAY");
  Display* display = display_name != nullptr ? XOpenDisplay(display_name) : nullptr;
  if (display == nullptr) {
    std::fprintf(stderr, "tracker_bench: no X display (run it under xvfb-run -a)\n");
    return 1;
  }
  {
    BenchWindow window(display);
    const auto x11_tracker = zarno::make_x11_tracker("", nullptr);
    zarno::ActivityTracker& tracker = *x11_tracker;

    // Both sides must see the same foreground window before either is timed; a window manager
    // may take a moment to act on the activation request.
    std::optional<std::string> xdotool_title;
    zarno::Result<zarno::ActiveWindow> seen = tracker.get_active_window();
    for (int tries = 0; tries < 200; ++tries) {
      seen = tracker.get_active_window();
      xdotool_title = run_and_read({"xdotool", "getactivewindow", "getwindowname"});
      if (seen.ok() && seen->window_title == kTitle && xdotool_title == kTitle) break;
      usleep(10000);
    }
    if (!xdotool_title || !run_and_read({"xprintidle"})) {
      std::fprintf(stderr, "tracker_bench: xdotool or xprintidle missing or failing\n");
      return 1;
    }
    if (!seen.ok() || seen->window_title != kTitle || *xdotool_title != kTitle) {
      std::fprintf(stderr, "tracker_bench: the bench window did not come to the front\n");
      return 1;
    }
    const int baseline_passes = std::max(1, passes / 5);
    std::printf("tracker_bench: %d rounds on %s; foreground \"%s\" of %s\n", rounds, display_name,
                seen->window_title.c_str(), seen->app_name.c_str());
    std::printf("  per round: %d loop passes, %d passes of the X reads, %d of the baseline\n",
                loop_passes, passes, baseline_passes);

    const auto server = find_x_server(display_name);
    const auto pass = [&] {
      auto reading = tracker.read_pass(300);
      const auto& w = reading.window;
      return w.ok() && w->window_title == kTitle && !w->app_name.empty() && reading.active.ok();
    };
    const auto retitle = [&](int n) {
      window.set_title(n % 2 ? std::string(kTitle) + " (changed)" : std::string(kTitle));
    };
    measure(100, server, pass);  // warm: caches, the server's first replies
    // The program's database file, then the same loop on files in other journal modes: what
    // the commits' syncs cost.
    struct Mode {
      const char* name;
      const char* pragmas;
    };
    const Mode modes[] = {
        {"the program's", nullptr},
        {"rollback journal DELETE (before WAL)", "PRAGMA journal_mode = DELETE"},
        {"rollback journal TRUNCATE", "PRAGMA journal_mode = TRUNCATE"},
        {"rollback journal PERSIST", "PRAGMA journal_mode = PERSIST"},
        {"TRUNCATE, synchronous NORMAL",
         "PRAGMA journal_mode = TRUNCATE; PRAGMA synchronous = NORMAL"},
        {"DELETE, synchronous NORMAL", "PRAGMA journal_mode = DELETE; PRAGMA synchronous = NORMAL"},
        {"WAL, synchronous NORMAL", "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL"}};
    // [mode][0: steady, 1: a title change a minute]
    const size_t mode_count = program_only ? 1 : std::size(modes);
    std::vector<std::array<std::vector<double>, 2>> mode_ms(mode_count);
    std::string program_mode;
    std::vector<double> reads_ms, baseline_ms, reads_server_ms, baseline_server_ms;
    std::array<int64_t, 2> stored{0, 0};
    for (int r = 0; r < rounds; ++r) {
      for (size_t m = 0; m < mode_count; ++m) {
        for (int changing = 0; changing < (steady_only ? 1 : 2); ++changing) {
          const LoopCost loop = measure_loop(folder / "db", warm, loop_passes,
                                             changing ? std::function<void(int)>(retitle) : nullptr,
                                             modes[m].pragmas);
          window.set_title(kTitle);
          mode_ms[m][changing].push_back(loop.cpu_per_pass * 1000);
          if (m == 0) {
            stored[changing] += loop.stored;
            program_mode = loop.journal_mode;
          }
        }
      }
      const Cost reads = measure(passes, server, pass);
      const Cost baseline = measure(baseline_passes, server, [&] {
        auto title = run_and_read({"xdotool", "getactivewindow", "getwindowname"});
        auto idle = run_and_read({"xprintidle"});
        return title == kTitle && idle && !idle->empty();
      });
      reads_ms.push_back(reads.cpu * 1000 / passes);
      baseline_ms.push_back(baseline.cpu * 1000 / baseline_passes);
      if (reads.server_cpu && baseline.server_cpu) {
        reads_server_ms.push_back(*reads.server_cpu * 1000 / passes);
        baseline_server_ms.push_back(*baseline.server_cpu * 1000 / baseline_passes);
      }
    }
    std::filesystem::remove_all(folder);

    const std::vector<double>& loop_ms = mode_ms[0][0];
    const std::vector<double>& changing_ms = mode_ms[0][1];
    const double pass_ms = median(loop_ms);
    const double changing_pass_ms = median(changing_ms);
    const double xreads_ms = median(reads_ms);
    const double shell_ms = median(baseline_ms);
    const auto range = [](const std::vector<double>& v) {
      if (v.empty()) return std::make_pair(0.0, 0.0);  // not run (--steady-only)
      return std::make_pair(*std::min_element(v.begin(), v.end()),
                            *std::max_element(v.begin(), v.end()));
    };
    std::printf("\nCPU per pass, medians of %d rounds [min-max]\n", rounds);
    std::printf("  tracking loop as the program runs it (loop thread; journal mode %s):\n",
                program_mode.c_str());
    std::printf("    steady, the same window in front               %9.4f ms [%.4f-%.4f]\n",
                pass_ms, range(loop_ms).first, range(loop_ms).second);
    std::printf("    its title changing once a minute               %9.4f ms [%.4f-%.4f]\n",
                changing_pass_ms, range(changing_ms).first, range(changing_ms).second);
    std::printf("  X reads alone (window, title, program, idle)       %9.4f ms [%.4f-%.4f]\n",
                xreads_ms, range(reads_ms).first, range(reads_ms).second);
    std::printf("  xdotool getactivewindow getwindowname + xprintidle %9.4f ms [%.4f-%.4f]\n",
                shell_ms, range(baseline_ms).first, range(baseline_ms).second);
    std::printf("  activities the loop stored while measured, steady / changing %lld / %lld\n",
                static_cast<long long>(stored[0]), static_cast<long long>(stored[1]));
    if (mode_count > 1) {
      std::printf("  the same loop, its database file in another mode (not the program's):\n");
      std::printf("    %-34s %12s %16s\n", "", "steady", "title a minute");
    }
    for (size_t m = 1; m < mode_count; ++m) {
      std::printf("    %-34s %9.4f ms %13.4f ms\n", modes[m].name, median(mode_ms[m][0]),
                  median(mode_ms[m][1]));
    }
    if (!reads_server_ms.empty()) {
      std::printf("\nX server CPU per pass (pid %d), medians\n", *server);
      std::printf("  X reads alone                                      %9.4f ms\n",
                  median(reads_server_ms));
      std::printf("  xdotool + xprintidle                               %9.4f ms\n",
                  median(baseline_server_ms));
    } else {
      std::printf("\nX server CPU: its process was not found in /proc\n");
    }
    std::printf("\nfigures (goal)\n");
    std::printf("  tracking loop per pass      %10.4f ms  (< %.3f ms; steady)\n", pass_ms, goal_ms);
    std::printf("  ... title a minute          %10.4f ms  (reported)\n", changing_pass_ms);
    std::printf("  X reads per pass            %10.4f ms  (< %.3f ms)\n", xreads_ms, goal_ms);
    std::printf("  baseline / tracking loop    %10.1fx\n", pass_ms > 0 ? shell_ms / pass_ms : 0);
    std::printf("  baseline / X reads          %10.1fx\n",
                xreads_ms > 0 ? shell_ms / xreads_ms : 0);
    std::printf("  an hour, 720 passes         %10.4f s\n", pass_ms * 720 / 1000);
    if (pass_ms >= goal_ms || xreads_ms >= goal_ms) {
      std::printf("  GOAL MISSED\n");
      exit_code = 1;
    }
  }
  XCloseDisplay(display);
  return exit_code;
}
