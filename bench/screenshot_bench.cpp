// Screenshot pipeline benchmark: the screenshot loop's capture pass as the program runs it, beside
// `cwebp -q 95` plus the screen grab, and each step of the pass, all in the same run.
//
//   screenshot_bench [frame.png] [--runs N] [--dir FOLDER]
//
// With DISPLAY set, the frame (tiled to the first monitor's size, so a 3840x2160 X server gives a
// 4K frame) is shown as the root window's background and the pass grabs it with the program's X11
// screen source; without DISPLAY a source that hands out a copy of the frame stands for the grab
// (in the pass and in the floor).
// The pass is the loop's own (idle test, window in front and privacy rules, grab, blank check,
// WebP, average hash, PNG for the size lines, duplicate test, store into a database file in
// FOLDER, default the temp folder), run by the loop on this thread: between two passes the clock's
// sleep times the other bodies in turn (the grab alone, each encode, the hash, cwebp on the same
// frame as a PNG file), round after round, so a loaded machine weighs on all of them alike.
//
// Figures are CPU time (user + system: this process with its helper threads, or the reaped cwebp
// process) with wall times beside. Memory: the most heap a pass holds above what it started with,
// and what stays between two captures (heap, counted by the allocation hooks below, and the
// resident set), in frames of width x height x 4 bytes.
//
// Exits 1 when a goal is missed: the pass within 1.3x of cwebp's plus the grab's CPU, the average
// hash under 10 ms of CPU for a 1920x1080 frame (in proportion to the pixels for another size), the
// PNG for the size lines under a sixth of the WebP encode, a pass's peak under 4 frames, less than
// a frame of live heap held between captures and less than a 4K frame's bytes of resident set.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fmt/format.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#undef Status

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "db/database.h"
#include "platform/linux/x11_screen_source.h"
#include "screenshot/average_hash.h"
#include "screenshot/image_codec.h"
#include "screenshot/screenshot_capture.h"
#include "screenshot/screenshot_loop.h"
#include "testing/fake_clock.h"
#include "testing/fake_desktop.h"
#include "testing/fake_screen_source.h"
#include "util/console.h"

// --- heap accounting: every allocation of the process goes through these ---

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

std::atomic<int64_t> live_bytes{0};
std::atomic<int64_t> peak_bytes{0};

void note_alloc(void* p) {
  if (p == nullptr) return;
  const int64_t now = live_bytes += static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = peak_bytes.load(std::memory_order_relaxed);
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
}

void note_free(void* p) {
  if (p != nullptr) live_bytes -= static_cast<int64_t>(malloc_usable_size(p));
}

}  // namespace

extern "C" {
void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  note_alloc(p);
  return p;
}
void* calloc(size_t n, size_t size) {
  void* p = __libc_calloc(n, size);
  note_alloc(p);
  return p;
}
void* realloc(void* old, size_t n) {
  note_free(old);
  void* p = __libc_realloc(old, n);
  note_alloc(p != nullptr ? p : (n != 0 ? old : nullptr));
  return p;
}
void free(void* p) {
  note_free(p);
  __libc_free(p);
}
void* memalign(size_t alignment, size_t n) {
  void* p = __libc_memalign(alignment, n);
  note_alloc(p);
  return p;
}
void* aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }
int posix_memalign(void** out, size_t alignment, size_t n) {
  void* p = memalign(alignment, n);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
}

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// User + system CPU milliseconds of this process (all its threads) and its reaped children.
double cpu_ms() {
  const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  return ms(self.ru_utime) + ms(self.ru_stime) + ms(children.ru_utime) + ms(children.ru_stime);
}

// The first three fields of /proc/loadavg.
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// Page faults of this process so far that needed no read from disk.
int64_t minor_faults() {
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  return self.ru_minflt;
}

// Resident bytes of this process.
int64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// CPU and wall milliseconds of one body, round after round.
struct Samples {
  std::vector<double> cpu, wall;

  void time(const std::function<void()>& body) {
    const double cpu_start = cpu_ms();
    const auto start = SteadyClock::now();
    body();
    add(cpu_ms() - cpu_start,
        std::chrono::duration<double, std::milli>(SteadyClock::now() - start));
  }
  void add(double cpu_ms, std::chrono::duration<double, std::milli> wall_ms) {
    cpu.push_back(cpu_ms);
    wall.push_back(wall_ms.count());
  }
  double cpu_median() const { return median(cpu); }
  double wall_median() const { return median(wall); }
};

std::filesystem::path find_frame(const char* given) {
  if (given != nullptr) return given;
  const std::filesystem::path source = ZARNO_SOURCE_DIR;
  for (const auto& candidate : {source / "../shared/data/screen-1080p.png",
                                source / "../../shared/data/screen-1080p.png"}) {
    if (std::filesystem::exists(candidate)) return candidate;
  }
  return {};
}

// Runs cwebp once; false when it is missing or fails. posix_spawn shares the address space until
// the exec, so the parent's pages are not marked copy-on-write by the launch.
bool run_cwebp(const std::string& input, const std::string& output) {
  std::string args[] = {"cwebp", "-quiet", "-q", "95", input, "-o", output};
  char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(),
                  args[4].data(), args[5].data(), args[6].data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "cwebp", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// `frame` repeated (and cut) to fill width x height.
zarno::RgbaImage tiled(const zarno::RgbaImage& frame, uint32_t width, uint32_t height) {
  if (frame.width == width && frame.height == height) return frame;
  zarno::RgbaImage out{width, height, std::vector<uint8_t>(size_t{width} * height * 4)};
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* src = &frame.pixels[size_t{y % frame.height} * frame.width * 4];
    uint8_t* dst = &out.pixels[size_t{y} * width * 4];
    for (uint32_t x = 0; x < width; x += frame.width) {
      std::memcpy(dst + size_t{x} * 4, src, size_t{std::min(frame.width, width - x)} * 4);
    }
  }
  return out;
}

// Makes `frame` the root window's background, so the screen shows it wherever no window covers
// it. Keeps the connection open for the benchmark's life (the server keeps the background).
bool show_on_root(const zarno::RgbaImage& frame) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const int screen = DefaultScreen(display);
  Visual* visual = DefaultVisual(display, screen);
  const auto depth = static_cast<unsigned>(DefaultDepth(display, screen));
  if (visual->c_class != TrueColor || depth < 24) return false;
  const Window root = DefaultRootWindow(display);
  XImage* image =
      XCreateImage(display, visual, depth, ZPixmap, 0, nullptr, frame.width, frame.height, 32, 0);
  if (image == nullptr) return false;
  image->data = static_cast<char*>(std::malloc(size_t(image->bytes_per_line) * frame.height));
  const auto shift = [](unsigned long mask) { return std::countr_zero(mask); };
  for (uint32_t y = 0; y < frame.height; ++y) {
    for (uint32_t x = 0; x < frame.width; ++x) {
      const uint8_t* p = &frame.pixels[(size_t{y} * frame.width + x) * 4];
      XPutPixel(image, static_cast<int>(x), static_cast<int>(y),
                (static_cast<unsigned long>(p[0]) << shift(visual->red_mask)) |
                    (static_cast<unsigned long>(p[1]) << shift(visual->green_mask)) |
                    (static_cast<unsigned long>(p[2]) << shift(visual->blue_mask)));
    }
  }
  const Pixmap pixmap = XCreatePixmap(display, root, frame.width, frame.height, depth);
  GC gc = XCreateGC(display, pixmap, 0, nullptr);
  XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, frame.width, frame.height);
  XFreeGC(display, gc);
  XDestroyImage(image);
  XSetWindowBackgroundPixmap(display, root, pixmap);
  XFreePixmap(display, pixmap);
  XClearWindow(display, root);
  XSync(display, False);
  return true;
}

bool same_rgb(const zarno::RgbaImage& a, const zarno::RgbaImage& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (size_t i = 0; i < size_t{a.width} * a.height; ++i) {
    if (std::memcmp(&a.pixels[i * 4], &b.pixels[i * 4], 3) != 0) return false;
  }
  return true;
}

// The loop's clock: auto-advancing fake time, with a hook on the loop's thread after each pass.
class PassClock final : public zarno::Clock {
 public:
  zarno::UtcTime now_utc() override { return fake.now_utc(); }
  zarno::MonoTime now_mono() override { return fake.now_mono(); }
  void sleep_for(std::chrono::nanoseconds d) override {
    fake.sleep_for(d);
    if (after_pass) after_pass();
  }

  zarno::FakeClock fake;
  std::function<void()> after_pass;
};

void row(const char* name, const Samples& s, const std::string& note = "") {
  std::printf("  %-36s %9.2f ms  (wall %8.2f)  %s\n", name, s.cpu_median(), s.wall_median(),
              note.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const char* frame_arg = nullptr;
  int runs = 9;
  std::filesystem::path folder = std::filesystem::temp_directory_path();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--dir" && i + 1 < argc) {
      folder = argv[++i];
    } else {
      frame_arg = argv[i];
    }
  }
  const std::filesystem::path frame_path = find_frame(frame_arg);
  std::ifstream file(frame_path, std::ios::binary);
  if (frame_path.empty() || !file) {
    std::fprintf(stderr, "screenshot_bench: frame not found (pass the path of a PNG)\n");
    return 2;
  }
  const zarno::Bytes input_png((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
  auto decoded = zarno::decode_png(input_png);
  if (!decoded) {
    std::fprintf(stderr, "screenshot_bench: %s\n", decoded.error().c_str());
    return 2;
  }

  // The screen: the X server's first monitor showing the frame, or a stand-in source.
  std::unique_ptr<zarno::ScreenSource> pass_source, grab_source;
  zarno::ScreenInfo grab_screen;
  zarno::RgbaImage frame;
  const bool x11 = std::getenv("DISPLAY") != nullptr;
  if (x11) {
    auto x11_pass = std::make_unique<zarno::X11ScreenSource>();
    auto x11_grab = std::make_unique<zarno::X11ScreenSource>();
    auto screens = x11_grab->list_screens();
    if (!screens || screens->empty()) {
      std::fprintf(stderr, "screenshot_bench: no X screen to grab\n");
      return 2;
    }
    grab_screen = screens->front();
    frame = tiled(*decoded, grab_screen.width, grab_screen.height);
    auto shown = show_on_root(frame) ? x11_grab->capture(grab_screen)
                                     : zarno::Result<zarno::RgbaImage>(zarno::Error{"no grab"});
    if (!shown || !same_rgb(*shown, frame)) {
      std::fprintf(stderr,
                   "screenshot_bench: the X screen does not show the frame (run it on an X server "
                   "of its own, e.g. xvfb-run -s \"-screen 0 1920x1080x24\")\n");
      return 2;
    }
    pass_source = std::move(x11_pass);
    grab_source = std::move(x11_grab);
  } else {
    // Handing out its copy of the frame stands for the grab, on both sides.
    frame = *decoded;
    auto fake_pass = std::make_unique<zarno::FakeScreenSource>();
    auto fake_grab = std::make_unique<zarno::FakeScreenSource>();
    fake_pass->set_frame(frame);
    fake_grab->set_frame(frame);
    grab_screen = fake_grab->list_screens().value().front();
    pass_source = std::move(fake_pass);
    grab_source = std::move(fake_grab);
  }
  const double frame_bytes = static_cast<double>(frame.pixels.size());
  const double frame_pixels = static_cast<double>(frame.width) * frame.height;
  std::printf("screenshot_bench: %s, %ux%u%s, median of %d runs, load %s\n", frame_path.c_str(),
              frame.width, frame.height, x11 ? " on the X screen" : "", runs,
              load_average().c_str());

  // cwebp reads the frame the screen shows as a PNG file.
  const std::string stem = "screenshot_bench_" + std::to_string(getpid());
  const std::filesystem::path work = folder / stem;
  std::filesystem::create_directories(work);
  std::string cwebp_input = frame_path.string();
  if (frame.width != decoded->width || frame.height != decoded->height || !x11) {
    cwebp_input = (work / "frame.png").string();
    const zarno::Bytes png = zarno::encode_png(frame).value();
    std::ofstream(cwebp_input, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  const std::string cwebp_output = (work / "cwebp.webp").string();
  const bool have_cwebp = run_cwebp(cwebp_input, cwebp_output);

  // The bodies timed between two passes, in this order.
  zarno::Bytes png, webp;
  zarno::RgbaImage grabbed;
  struct Body {
    const char* name;
    std::function<void()> run;
    Samples samples;
  };
  std::vector<Body> bodies;
  if (grab_source) {
    bodies.push_back({"grab", [&] { grabbed = grab_source->capture(grab_screen).value(); }, {}});
  }
  size_t webp_size = 0;
  bodies.push_back({"webp",
                    [&] {
                      webp = zarno::encode_webp(frame, 95).value();
                      webp_size = webp.size();
                    },
                    {}});
  bodies.push_back({"png", [&] { png = zarno::encode_png(frame).value(); }, {}});
  bodies.push_back({"hash", [&] { (void)zarno::average_hash(frame); }, {}});
  if (have_cwebp) bodies.push_back({"cwebp", [&] { run_cwebp(cwebp_input, cwebp_output); }, {}});
  const auto samples_of = [&](const std::string& name) -> const Samples* {
    for (const Body& b : bodies) {
      if (name == b.name) return &b.samples;
    }
    return nullptr;
  };

  // The loop, on this thread: pass, hook, pass, hook... The first pass (connection, buffers)
  // is not counted.
  auto clock = std::make_shared<PassClock>();
  auto db = zarno::make_shared_guarded<zarno::Database>(
      zarno::Database::open(work / "zarno.db", clock).value());
  auto capture = zarno::make_shared_guarded<zarno::ScreenshotCapture>();
  capture->lock()->enabled = true;
  auto running = zarno::make_shared_guarded<bool>(true);
  auto generation = std::make_shared<zarno::TaskGeneration>();
  auto desktop = zarno::FakeDesktop::create();
  desktop->set_window("gedit", "notes.txt - gedit");

  Samples pass;
  std::vector<double> held_heap, held_resident, peaks, faults;
  int64_t faults_at_start = 0;
  int passes = 0;
  double pass_cpu_start = 0;
  int64_t live_at_start = 0;
  SteadyClock::time_point pass_start;
  const int64_t live_before_loop = live_bytes.load();
  const int64_t resident_before_loop = resident_bytes();
  {
    zarno::console::Capture quiet;
    clock->after_pass = [&] {
      const double cpu = cpu_ms() - pass_cpu_start;
      const auto wall = SteadyClock::now() - pass_start;
      if (passes > 0) {
        pass.add(cpu, wall);
        faults.push_back(static_cast<double>(minor_faults() - faults_at_start));
        peaks.push_back(static_cast<double>(peak_bytes.load() - live_at_start));
        held_heap.push_back(static_cast<double>(live_bytes.load() - live_before_loop));
        held_resident.push_back(static_cast<double>(resident_bytes() - resident_before_loop));
        for (Body& body : bodies) body.samples.time(body.run);
        grabbed = {};
        zarno::Bytes().swap(png);
        zarno::Bytes().swap(webp);
      }
      quiet.clear();
      if (++passes > runs) running->set(false);
      capture->lock()->last_capture.reset();
      live_at_start = live_bytes.load();
      peak_bytes.store(live_at_start);
      faults_at_start = minor_faults();
      pass_cpu_start = cpu_ms();
      pass_start = SteadyClock::now();
    };
    pass_cpu_start = cpu_ms();
    pass_start = SteadyClock::now();
    zarno::run_screenshot_loop(
        zarno::ScreenshotTask{db, capture, running, generation, desktop->make_tracker(),
                              std::move(pass_source), clock},
        generation->bump());
  }
  const auto stored = [&] {
    auto rows = db->lock()->get_recent_screenshots(100'000);
    return rows.ok() ? static_cast<int64_t>(rows->size()) : -1;
  }();
  std::error_code ignored;
  std::filesystem::remove_all(work, ignored);

  std::printf("\nCPU time (median; wall time beside), load at the end %s\n",
              load_average().c_str());
  const Samples none;
  const Samples& grab = samples_of("grab") != nullptr ? *samples_of("grab") : none;
  const Samples& webp_s = *samples_of("webp");
  const Samples& png_s = *samples_of("png");
  const Samples& hash_s = *samples_of("hash");
  row("grab of the first monitor", grab,
      x11 ? "(X11 screen source)" : "(no DISPLAY: a copy of the frame stands for it)");
  row("WebP encode q95", webp_s, "-> " + std::to_string(webp_size / 1024) + " KB");
  row("PNG encode for the size lines", png_s);
  row("average hash of the frame", hash_s);
  row("the loop's capture pass", pass,
      fmt::format("(grab, privacy, WebP, hash, PNG, store; {} rows, {:.0f} page faults)", stored,
                  median(faults)));
  if (have_cwebp) row("cwebp -q 95 (process)", *samples_of("cwebp"));

  bool missed = false;
  const auto goal = [&](const char* name, double value, double limit, const std::string& note) {
    const bool met = value <= limit;
    std::printf("  %-36s %9.2f   (<= %.2f)%s  %s\n", name, value, limit, met ? "" : " MISSED",
                note.c_str());
    missed |= !met;
  };
  std::printf("\nratios (goal)\n");
  const double floor_ms = grab.cpu_median();
  if (have_cwebp) {
    const double cwebp_ms = samples_of("cwebp")->cpu_median();
    goal("pass / (cwebp + grab)", pass.cpu_median() / (cwebp_ms + floor_ms), 1.3,
         fmt::format("{:.1f} ms vs {:.1f} ms", pass.cpu_median(), cwebp_ms + floor_ms));
    std::printf("  %-36s %9.2f\n", "the same in wall time",
                pass.wall_median() / (samples_of("cwebp")->wall_median() + grab.wall_median()));
    std::printf("  %-36s %9.2f\n", "WebP encode / cwebp", webp_s.cpu_median() / cwebp_ms);
  } else {
    std::printf("  pass / (cwebp + grab): not measured, cwebp is missing (Debian package webp)\n");
    missed = true;
  }
  std::printf("  %-36s %9.2f   (in-process floor: libwebp alone)\n", "pass / (WebP encode + grab)",
              pass.cpu_median() / (webp_s.cpu_median() + floor_ms));
  goal("PNG encode / WebP encode", png_s.cpu_median() / webp_s.cpu_median(), 1.0 / 6, "");
  const double hash_limit = 10.0 * std::max(1.0, frame_pixels / (1920.0 * 1080.0));
  goal("average hash / its limit", hash_s.cpu_median() / hash_limit, 1.0,
       fmt::format("{:.2f} ms, limit {:.0f} ms", hash_s.cpu_median(), hash_limit));
  goal("peak of a pass / frame", median(peaks) / frame_bytes, 4.0,
       fmt::format("{:.1f} MB, frame {:.1f} MB", median(peaks) / 1e6, frame_bytes / 1e6));
  goal("heap held between captures / frame", median(held_heap) / frame_bytes, 1.0,
       fmt::format("{:.1f} MB (the database's cache included)", median(held_heap) / 1e6));
  constexpr double k4kFrameBytes = 3840.0 * 2160 * 4;
  goal("resident set held between / 4K frame", median(held_resident) / k4kFrameBytes, 1.0,
       fmt::format("{:.1f} MB above the loop's start, {:.2f} frames", median(held_resident) / 1e6,
                   median(held_resident) / frame_bytes));
  if (missed) std::printf("  GOAL MISSED\n");
  return missed ? 1 : 0;
}
