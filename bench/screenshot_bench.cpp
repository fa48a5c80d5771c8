// Screenshot pipeline benchmark: the whole capture-to-record pass and each of its steps on a
// 1920x1080 screen-like frame, beside `cwebp -q 95` on the same image as the encoder's floor.
//
//   screenshot_bench [frame.png] [--runs N]
//
// With DISPLAY set, the X11 grab of the first monitor is timed too and added to both sides of
// the pipeline ratio. Peak extra memory is the most heap the pass holds above what it started
// with, counted by the allocation hooks below, in frames of width x height x 4 bytes.
//
// The pipeline and cwebp are timed in turn, round after round, as CPU time (user + system: this
// process with its helper threads, or the reaped cwebp process), so a loaded machine weighs on
// both alike; wall times are shown beside. Exits 1 when a goal is missed: the pipeline's CPU
// within 1.3x of cwebp's plus the grab's, the average hash of the frame under 10 ms of CPU.
#include <malloc.h>
#include <sys/resource.h>
#include <spawn.h>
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
#include <string>
#include <vector>

#include "testing/fake_clock.h"
#include "testing/fake_screen_source.h"
#include "platform/linux/x11_screen_source.h"
#include "screenshot/average_hash.h"
#include "screenshot/image_codec.h"
#include "screenshot/screenshot_capture.h"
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

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// User + system CPU milliseconds of this process (all its threads) and its reaped children.
double cpu_ms() {
  const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  return ms(self.ru_utime) + ms(self.ru_stime) + ms(children.ru_utime) + ms(children.ru_stime);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Timing {
  double cpu_ms = 0;   // median
  double wall_ms = 0;  // median
};

// Medians of several bodies timed in turn, round after round, so a machine whose load changes
// during the run weighs on all of them alike.
std::vector<Timing> interleaved_medians(int runs,
                                        const std::vector<std::function<void()>>& bodies) {
  std::vector<std::vector<double>> cpu(bodies.size()), wall(bodies.size());
  for (int i = 0; i < runs; ++i) {
    for (size_t b = 0; b < bodies.size(); ++b) {
      const double cpu_start = cpu_ms();
      const auto start = Clock::now();
      bodies[b]();
      wall[b].push_back(ms_since(start));
      cpu[b].push_back(cpu_ms() - cpu_start);
    }
  }
  std::vector<Timing> medians;
  for (size_t b = 0; b < bodies.size(); ++b) medians.push_back({median(cpu[b]), median(wall[b])});
  return medians;
}

// Median CPU milliseconds of `runs` calls.
double median_ms(int runs, const std::function<void()>& body) {
  return interleaved_medians(runs, {body}).front().cpu_ms;
}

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

void row(const char* name, double ms, const char* note = "") {
  std::printf("  %-34s %9.2f ms  %s\n", name, ms, note);
}

}  // namespace

int main(int argc, char** argv) {
  const char* frame_arg = nullptr;
  int runs = 9;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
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
  const zarno::RgbaImage frame = std::move(*decoded);
  const double frame_bytes = static_cast<double>(frame.pixels.size());
  std::printf("screenshot_bench: %s, %ux%u, median of %d runs\n", frame_path.c_str(), frame.width,
              frame.height, runs);

  // Floor: the stock encoder on the same image, as a process (PNG read + WebP encode).
  const std::string out_path = (std::filesystem::temp_directory_path() /
                                ("screenshot_bench_" + std::to_string(getpid()) + ".webp"))
                                   .string();
  const bool have_cwebp = run_cwebp(frame_path.string(), out_path);
  std::error_code ignored;
  const auto cwebp_size = have_cwebp ? std::filesystem::file_size(out_path, ignored) : 0;

  // Steps.
  zarno::Bytes png, webp;
  const double png_ms = median_ms(runs, [&] { png = zarno::encode_png(frame).value(); });
  webp = zarno::encode_webp(frame, 95).value();
  const double png_decode_ms = median_ms(runs, [&] { (void)zarno::decode_png(png); });
  const double hash_ms =
      median_ms(runs * 3, [&] { (void)zarno::average_hash(zarno::decode_webp(webp).value()); });
  const double decode_ms = median_ms(runs * 3, [&] { (void)zarno::decode_webp(webp); });
  const double frame_hash_ms = median_ms(runs * 3, [&] { (void)zarno::average_hash(frame); });
  const double fnv_ms = median_ms(runs * 3, [&] { (void)zarno::content_hash(webp); });

  double grab_ms = 0;
  bool grab_shm = false;
  if (std::getenv("DISPLAY") != nullptr) {
    zarno::X11ScreenSource x11;
    auto screens = x11.list_screens();
    if (screens && !screens->empty() && x11.capture(screens->front()).ok()) {
      grab_ms = median_ms(runs, [&] { (void)x11.capture(screens->front()); });
      grab_shm = x11.used_shared_memory();
    }
  }

  // The whole pass, fed by a source that serves the frame (its copy stands for the grab's buffer).
  zarno::FakeScreenSource source;
  source.set_frame(frame);
  zarno::ScreenshotCapture state;
  zarno::FakeClock fake_clock;
  double pipeline_ms = 0, webp_ms = 0, cwebp_ms = 0, pipeline_wall_ms = 0, cwebp_wall_ms = 0;
  int64_t peak_extra = 0;
  {
    zarno::console::Capture quiet;
    (void)state.capture_screenshot("bench", "bench", source, fake_clock);
    std::vector<std::function<void()>> bodies = {
        [&] { (void)state.capture_screenshot("bench", "bench", source, fake_clock); },
        [&] { webp = zarno::encode_webp(frame, 95).value(); }};
    if (have_cwebp) bodies.push_back([&] { run_cwebp(frame_path.string(), out_path); });
    const std::vector<Timing> medians = interleaved_medians(runs, bodies);
    pipeline_ms = medians[0].cpu_ms;
    pipeline_wall_ms = medians[0].wall_ms;
    webp_ms = medians[1].cpu_ms;
    cwebp_ms = have_cwebp ? medians[2].cpu_ms : 0;
    cwebp_wall_ms = have_cwebp ? medians[2].wall_ms : 0;
    quiet.clear();
    const int64_t before = live_bytes.load();
    peak_bytes.store(before);
    auto shot = state.capture_screenshot("bench", "bench", source, fake_clock);
    peak_extra = peak_bytes.load() - before;
  }

  std::filesystem::remove(out_path, ignored);

  std::printf("\nsteps, CPU time (median)\n");
  if (grab_ms > 0) {
    row("X11 grab of the first monitor", grab_ms, grab_shm ? "(XShm)" : "(XGetImage)");
  } else {
    row("X11 grab of the first monitor", 0, "(no DISPLAY: not measured)");
  }
  row("PNG encode (helper thread)", png_ms,
      ("-> " + std::to_string(png.size() / 1024) + " KB").c_str());
  row("WebP encode q95", webp_ms, ("-> " + std::to_string(webp.size() / 1024) + " KB").c_str());
  row("PNG decode (not in the pass)", png_decode_ms);
  row("average hash of the frame", frame_hash_ms, "(in the pass, helper thread)");
  row("average hash of the WebP bytes", hash_ms, "(decode + hash; not in the pass)");
  row("  WebP decode", decode_ms);
  row("content hash (FNV-1a, 1000 B)", fnv_ms);
  row("whole pass (capture_screenshot)", pipeline_ms, "(fake source)");
  if (have_cwebp) {
    row("cwebp -q 95 (process)", cwebp_ms,
        ("-> " + std::to_string(cwebp_size / 1024) + " KB").c_str());
  } else {
    std::printf("  cwebp not found: install the Debian package webp for the floor\n");
  }

  bool missed = false;
  std::printf("\nratios of CPU time (goal)\n");
  if (have_cwebp) {
    const double ours = pipeline_ms + grab_ms;
    const double floor = cwebp_ms + grab_ms;
    std::printf("  pipeline / (cwebp + grab)          %9.2f   (<= 1.30)  %.1f ms vs %.1f ms\n",
                ours / floor, ours, floor);
    std::printf("  the same in wall time              %9.2f              %.1f ms vs %.1f ms\n",
                (pipeline_wall_ms + grab_ms) / (cwebp_wall_ms + grab_ms),
                pipeline_wall_ms + grab_ms, cwebp_wall_ms + grab_ms);
    std::printf("  WebP encode / cwebp                %9.2f\n", webp_ms / cwebp_ms);
    missed |= ours > 1.3 * floor;
  } else {
    std::printf("  pipeline / (cwebp + grab)          not measured: cwebp is missing\n");
    missed = true;
  }
  std::printf("  pipeline / (WebP encode + grab)    %9.2f   (in-process floor: libwebp alone)\n",
              (pipeline_ms + grab_ms) / (webp_ms + grab_ms));
  std::printf("  peak extra memory / frame          %9.2f   (< 4)      %.1f MB, frame %.1f MB\n",
              static_cast<double>(peak_extra) / frame_bytes, static_cast<double>(peak_extra) / 1e6,
              frame_bytes / 1e6);
  std::printf("  average hash / 10 ms               %9.2f   (< 1.00)   %.2f ms\n",
              frame_hash_ms / 10, frame_hash_ms);
  missed |= frame_hash_ms >= 10;
  if (missed) std::printf("  GOAL MISSED\n");
  return missed ? 1 : 0;
}
