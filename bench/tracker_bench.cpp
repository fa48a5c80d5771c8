// Tracking pass benchmark: the CPU one pass of the tracking loop costs against the X server — the
// foreground window with its title and program name, and the idle time — read in-process by
// X11ActivityTracker, beside the same facts read the way shell-based trackers do it: one
// `xdotool getactivewindow getwindowname` and one `xprintidle` process per pass (which does not
// even name the program, so the baseline is the cheaper side of a fair comparison).
//
//   xvfb-run -a tracker_bench [--passes N]
//
// Needs an X server (Xvfb is meant: the bench changes the root window's properties) and the
// Debian packages xdotool and xprintidle. It opens a window of its own and makes it the
// foreground one; with no window manager running it plays the manager's part by naming the window
// in _NET_ACTIVE_WINDOW, and removes those root properties again at the end.
//
// CPU is user + system time from getrusage: the bench process itself plus its reaped children.
// The X server's own CPU for each side is shown too when its process can be found in /proc.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/x11_activity_tracker.h"
#include "proc_stats.h"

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
      XSendEvent(display_, root, False, SubstructureRedirectMask | SubstructureNotifyMask,
                 &event);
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

}  // namespace

int main(int argc, char** argv) {
  int passes = 1000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--passes" && i + 1 < argc) {
      passes = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: tracker_bench [--passes N]\n");
      return 2;
    }
  }
  const char* display_name = std::getenv("DISPLAY");
  Display* display = display_name != nullptr ? XOpenDisplay(display_name) : nullptr;
  if (display == nullptr) {
    std::fprintf(stderr, "tracker_bench: no X display (run it under xvfb-run -a)\n");
    return 1;
  }
  int exit_code = 0;
  {
    BenchWindow window(display);
    zarno::X11ActivityTracker tracker;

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
    std::printf("tracker_bench: %d passes on %s; foreground \"%s\" of %s\n", passes, display_name,
                seen->window_title.c_str(), seen->app_name.c_str());

    const auto server = find_x_server(display_name);
    const auto pass = [&] {
      auto w = tracker.get_active_window();
      auto idle = tracker.get_idle_seconds();
      return w.ok() && w->window_title == kTitle && !w->app_name.empty() && idle.ok();
    };
    measure(100, server, pass);  // warm: caches, the server's first replies
    const Cost ours = measure(passes, server, pass);
    const Cost baseline = measure(passes, server, [&] {
      auto title = run_and_read({"xdotool", "getactivewindow", "getwindowname"});
      auto idle = run_and_read({"xprintidle"});
      return title == kTitle && idle && !idle->empty();
    });

    const double ours_ms = ours.cpu * 1000 / passes;
    const double baseline_ms = baseline.cpu * 1000 / passes;
    const double ratio = ours.cpu > 0 ? baseline.cpu / ours.cpu : 0;
    const double hour_s = ours_ms * 720 / 1000;  // one pass every 5 s
    std::printf("\nCPU per pass (this process + children)\n");
    std::printf("  X11ActivityTracker (window, title, program, idle) %9.4f ms\n", ours_ms);
    std::printf("  xdotool getactivewindow getwindowname + xprintidle %8.4f ms\n", baseline_ms);
    if (ours.server_cpu && baseline.server_cpu) {
      std::printf("\nX server CPU per pass (pid %d)\n", *server);
      std::printf("  X11ActivityTracker                                 %9.4f ms\n",
                  *ours.server_cpu * 1000 / passes);
      std::printf("  xdotool + xprintidle                               %9.4f ms\n",
                  *baseline.server_cpu * 1000 / passes);
    } else {
      std::printf("\nX server CPU: its process was not found in /proc\n");
    }
    std::printf("\nfigures (goal)\n");
    std::printf("  CPU per pass                %10.4f ms  (< 0.5 ms)\n", ours_ms);
    std::printf("  baseline / ours             %10.1f     (>= 100)\n", ratio);
    std::printf("  an hour, 720 passes         %10.4f s   (< 1 s)\n", hour_s);
    if (ours_ms >= 0.5 || ratio < 100 || hour_s >= 1) {
      std::printf("  GOAL MISSED\n");
      exit_code = 1;
    }
  }
  XCloseDisplay(display);
  return exit_code;
}
