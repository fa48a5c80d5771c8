#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "fixtures/child_process.h"
#include "fixtures/private_x_server.h"
#include "platform/linux/x11_screen_source.h"

// Last: Xlib's macros (Status, None, Bool) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zarno {
namespace {

// A borderless window of one colour placed directly (no window manager involved).
class ColouredWindow {
 public:
  ColouredWindow(int x, int y, unsigned width, unsigned height, unsigned long rgb) {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = rgb;  // TrueColor 24-bit: the pixel is 0xRRGGBB
    attributes.event_mask = ExposureMask | StructureNotifyMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), x, y, width, height, 0,
                            CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XMapRaised(display_, window_);
    XEvent event;
    do {
      XNextEvent(display_, &event);
    } while (event.type != Expose);
    XSync(display_, False);
  }
  ~ColouredWindow() {
    if (display_ == nullptr) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
};

void expect_pixel(const RgbaImage& image, uint32_t x, uint32_t y, std::array<uint8_t, 4> rgba) {
  const uint8_t* p = &image.pixels[(size_t{y} * image.width + x) * 4];
  EXPECT_EQ((std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}), rgba) << x << "," << y;
}

TEST(X11ScreenSource, CapturesTheFirstMonitorWithAKnownWindow) {
  ColouredWindow window(100, 200, 300, 150, 0xff3366);
  ASSERT_TRUE(window.ok()) << "no X display";

  for (bool shm : {true, false}) {
    SCOPED_TRACE(shm ? "shared memory" : "XGetImage");
    X11ScreenSource source("", shm);
    auto screens = source.list_screens();
    ASSERT_TRUE(screens.ok()) << screens.error();
    ASSERT_FALSE(screens->empty());
    const ScreenInfo& first = screens->front();
    EXPECT_EQ(first.width, 1920u);
    EXPECT_EQ(first.height, 1080u);

    auto image = source.capture(first);
    ASSERT_TRUE(image.ok()) << image.error();
    EXPECT_EQ(source.used_shared_memory(), shm);
    ASSERT_EQ(image->width, 1920u);
    ASSERT_EQ(image->height, 1080u);
    ASSERT_EQ(image->pixels.size(), size_t{1920} * 1080 * 4);
    for (auto [x, y] : {std::pair{100u, 200u}, {399u, 349u}, {250u, 275u}}) {
      expect_pixel(*image, x, y, {0xff, 0x33, 0x66, 255});
    }
    // Just outside the window the root shows through.
    const uint8_t* outside = &image->pixels[(size_t{200} * 1920 + 99) * 4];
    EXPECT_FALSE(outside[0] == 0xff && outside[1] == 0x33 && outside[2] == 0x66);

    // A second capture reuses the connection (and the shared segment).
    auto again = source.capture(first);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again->pixels, image->pixels);
  }
}

TEST(X11ScreenSource, PartOfAScreenOffTheRootIsClipped) {
  X11ScreenSource source;
  auto image = source.capture({"odd", 1900, 1000, 100, 100});
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image->width, 20u);
  EXPECT_EQ(image->height, 80u);
  EXPECT_FALSE(source.capture({"gone", 5000, 5000, 10, 10}).ok());
}

TEST(X11ScreenSource, MissingDisplayIsAnErrorNotAnExit) {
  X11ScreenSource source(":4711");
  auto screens = source.list_screens();
  ASSERT_FALSE(screens.ok());
  EXPECT_EQ(screens.error(), "Cannot open X display :4711");
  EXPECT_FALSE(source.capture({"x", 0, 0, 10, 10}).ok());
}

TEST(X11ScreenSource, LostServerIsAnErrorAndTheSourceReconnects) {
  // A private server, so killing it touches no other test.
  std::string name;
  auto server = testing::start_private_x_server(name, "320x200x24");
  if (!server) GTEST_SKIP() << "cannot start Xvfb";
  X11ScreenSource source(name);
  const ScreenInfo screen = source.list_screens().value().front();
  ASSERT_TRUE(source.capture(screen).ok());

  server.reset();
  auto lost = source.capture(screen);
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error(), "Lost connection to X display " + name);
  auto listing = source.list_screens();
  ASSERT_FALSE(listing.ok());
  EXPECT_EQ(listing.error(), "Cannot open X display " + name);

  server = testing::restart_private_x_server(name, "320x200x24");
  ASSERT_TRUE(server);
  auto back = source.capture(screen);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->width, 320u);
}

}  // namespace
}  // namespace zarno
