// Asks the session's chosen sources a question and prints the answer, for the session tests that
// run a real compositor: `desktop_probe window | idle | watch SECONDS | shot FILE.png | capture |
// install-extension`.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/linux/gnome_shell_extension.h"
#include "platform/linux/session_sources.h"
#include "screenshot/image_codec.h"
#include "screenshot/screenshot_capture.h"
#include "tracker/platform_tracker.h"
#include "util/clock.h"

using namespace zarno;

namespace {

int failed(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

void print_window(const ActiveWindow& window) {
  std::printf("%s|%s|%u\n", window.app_name.c_str(), window.window_title.c_str(),
              window.process_id.value_or(0));
}

std::unique_ptr<ScreenSource> screen_source() {
  const SessionSources& sources = session_sources();
  return sources.capture ? sources.capture->make() : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string what = argv[1];
  if (what == "install-extension") {
    auto installed = install_and_enable_gnome_extension();
    if (!installed) return failed(installed.error());
    std::printf("%s\n", *installed ? "running" : "at next log-in");
    return 0;
  }
  auto tracker = make_platform_tracker();
  if (what == "window") {
    auto window = tracker->get_active_window();
    if (!window) return failed(window.error());
    print_window(*window);
    return 0;
  }
  if (what == "idle") {
    auto idle = tracker->get_idle_seconds();
    if (!idle) return failed(idle.error());
    if (auto missing = tracker->missing_idle_source()) return failed(*missing);
    std::printf("%llu\n", static_cast<unsigned long long>(*idle));
    return 0;
  }
  if (what == "watch" && argc == 3) {
    // One line a second, for as many seconds as asked.
    for (int i = 0; i < std::atoi(argv[2]); ++i) {
      auto window = tracker->get_active_window();
      if (window) {
        print_window(*window);
      } else {
        std::printf("error|%s\n", window.error().c_str());
      }
      std::fflush(stdout);
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return 0;
  }
  if (what == "shot" && argc == 3) {
    auto screens = screen_source();
    if (!screens) return failed("no capture source");
    auto listed = screens->list_screens();
    if (!listed || listed->empty()) return failed("no screens");
    auto image = screens->capture(listed->front());
    if (!image) return failed(image.error());
    auto png = encode_png(*image);
    if (!png) return failed(png.error());
    std::ofstream(argv[2], std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()),
               static_cast<std::streamsize>(png->size()));
    std::printf("%ux%u\n", image->width, image->height);
    return 0;
  }
  if (what == "capture") {
    // The screenshot step as the screenshot task takes it, with the names of the window in
    // front: the privacy rules decide on them.
    auto screens = screen_source();
    if (!screens) return failed("no capture source");
    auto window = tracker->get_active_window();
    if (!window) return failed(window.error());
    ScreenshotCapture capture;
    auto shot = capture.capture_screenshot(window->window_title, window->app_name, *screens,
                                           *real_clock());
    if (!shot) {
      std::printf("%s\n", shot.error().c_str());
      return 0;
    }
    std::printf("captured %s|%s %llu bytes\n", shot->app_name.c_str(),
                shot->window_title.c_str(), static_cast<unsigned long long>(shot->file_size));
    return 0;
  }
  return 2;
}
