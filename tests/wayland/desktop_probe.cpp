// Asks one desktop source a question and prints the answer, for the session tests that run a
// real compositor: `desktop_probe window|idle|watch SECONDS|shot FILE.png|install-extension|capture`.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <chrono>

#include "platform/linux/desktop_session.h"
#include "platform/linux/gnome_shell_extension.h"
#include "screenshot/image_codec.h"
#include "screenshot/screenshot_capture.h"
#include "util/clock.h"

using namespace zarno;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string what = argv[1];
  const DesktopKind kind = desktop_kind(session_environment());
  if (what == "install-extension") {
    auto installed = install_and_enable_gnome_extension();
    if (!installed) return std::fprintf(stderr, "%s\n", installed.error().c_str()), 1;
    std::printf("%s\n", *installed ? "running" : "at next log-in");
    return 0;
  }
  if (what == "window" || what == "idle" || what == "watch") {
    auto tracker = make_desktop_tracker(kind);
    if (!tracker) return std::fprintf(stderr, "no desktop tracker\n"), 1;
    if (what == "watch" && argc == 3) {
      // One line a second, for as many seconds as asked.
      for (int i = 0; i < std::atoi(argv[2]); ++i) {
        auto window = tracker->get_active_window();
        if (window) {
          std::printf("%s|%s|%u\n", window->app_name.c_str(), window->window_title.c_str(),
                      window->process_id.value_or(0));
        } else {
          std::printf("error|%s\n", window.error().c_str());
        }
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(1));
      }
    } else if (what == "window") {
      auto window = tracker->get_active_window();
      if (!window) return std::fprintf(stderr, "%s\n", window.error().c_str()), 1;
      std::printf("%s|%s|%u\n", window->app_name.c_str(), window->window_title.c_str(),
                  window->process_id.value_or(0));
    } else {
      auto idle = tracker->get_idle_seconds();
      if (!idle) return std::fprintf(stderr, "%s\n", idle.error().c_str()), 1;
      std::printf("%llu\n", static_cast<unsigned long long>(*idle));
    }
    return 0;
  }
  if (what == "shot" && argc == 3) {
    auto screens = make_desktop_screen_source(kind);
    if (!screens) return std::fprintf(stderr, "no desktop screen source\n"), 1;
    auto listed = screens->list_screens();
    if (!listed || listed->empty()) return std::fprintf(stderr, "no screens\n"), 1;
    auto image = screens->capture(listed->front());
    if (!image) return std::fprintf(stderr, "%s\n", image.error().c_str()), 1;
    auto png = encode_png(*image);
    if (!png) return std::fprintf(stderr, "%s\n", png.error().c_str()), 1;
    std::ofstream(argv[2], std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    std::printf("%ux%u\n", image->width, image->height);
    return 0;
  }
  if (what == "capture") {
    // The screenshot step as the screenshot task takes it, with the names of the window in
    // front: the privacy rules decide on them.
    auto tracker = make_desktop_tracker(kind);
    auto screens = make_desktop_screen_source(kind);
    if (!tracker || !screens) return std::fprintf(stderr, "no desktop sources\n"), 1;
    auto window = tracker->get_active_window();
    if (!window) return std::fprintf(stderr, "%s\n", window.error().c_str()), 1;
    ScreenshotCapture capture;
    auto shot = capture.capture_screenshot(window->window_title, window->app_name, *screens,
                                           *real_clock());
    if (!shot) return std::printf("%s\n", shot.error().c_str()), 0;
    std::printf("captured %s|%s %llu bytes\n", shot->app_name.c_str(), shot->window_title.c_str(),
                static_cast<unsigned long long>(shot->file_size));
    return 0;
  }
  return 2;
}
