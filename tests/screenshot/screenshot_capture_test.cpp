#include "screenshot/screenshot_capture.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/fake_clock.h"
#include "testing/fake_screen_source.h"
#include "util/console.h"

namespace zarno {
namespace {

using namespace std::chrono_literals;

// A frame whose 4 x 4 coarse cells follow the 16 bits of `code`, so its average hash is stable
// under the resize and far from the hashes of other codes.
RgbaImage coarse_frame(uint16_t code) {
  uint64_t pattern = 0;
  for (int cell = 0; cell < 64; ++cell) {
    const int coarse = (cell / 8 / 2) * 4 + (cell % 8) / 2;
    if ((code >> coarse) & 1) pattern |= uint64_t{1} << cell;
  }
  return grid_frame(256, 192, pattern);
}

class CaptureTest : public ::testing::Test {
 protected:
  Result<CapturedScreenshot> capture(const char* title = "notes.txt - gedit",
                                     const char* app = "gedit") {
    return state.capture_screenshot(title, app, screens, clock);
  }

  ScreenshotCapture state;
  FakeScreenSource screens;
  FakeClock clock;
  console::Capture console;
};

TEST_F(CaptureTest, NewStateIsDisabledWithItsDefaults) {
  EXPECT_FALSE(state.enabled);
  EXPECT_EQ(state.interval_seconds, 10u);
  EXPECT_FLOAT_EQ(state.similarity_threshold, 0.95f);
  EXPECT_EQ(state.quality, 95);
  EXPECT_FALSE(state.last_capture.has_value());
  EXPECT_TRUE(state.recent_perceptual_hashes.empty());
}

TEST_F(CaptureTest, CapturesTheFirstScreenAndPrintsItsSteps) {
  screens.set_frame(coarse_frame(0x1234));
  screens.set_screens({{"A", 0, 0, 256, 192}, {"B", 256, 0, 100, 100}});
  auto shot = capture();
  ASSERT_TRUE(shot.ok()) << shot.error();

  EXPECT_EQ(shot->window_title, "notes.txt - gedit");
  EXPECT_EQ(shot->app_name, "gedit");
  EXPECT_EQ(shot->file_size, shot->image_data.size());
  EXPECT_EQ(std::string(shot->image_data.begin() + 8, shot->image_data.begin() + 16), "WEBPVP8 ");
  EXPECT_EQ(shot->content_hash, content_hash(shot->image_data));
  EXPECT_EQ(shot->perceptual_hash, average_hash(coarse_frame(0x1234)));
  // The stored WebP hashes as the same picture.
  EXPECT_LE(
      hamming_distance(shot->perceptual_hash, average_hash(decode_webp(shot->image_data).value())),
      3);
  EXPECT_FALSE(shot->is_duplicate);  // the first capture never is
  EXPECT_EQ(shot->timestamp, clock.now_utc());
  EXPECT_EQ(state.last_capture, clock.now_mono());
  ASSERT_EQ(state.recent_perceptual_hashes.size(), 1u);
  EXPECT_EQ(state.recent_perceptual_hashes.front(),
            (RecentCapture{shot->perceptual_hash, "gedit", "notes.txt - gedit"}));

  const auto lines = console.out_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "📸 Capturing full screen screenshot...");
  EXPECT_EQ(lines[1].rfind("📦 PNG size: ", 0), 0u);
  EXPECT_EQ(lines[1].substr(lines[1].size() - 2), "KB");
  EXPECT_EQ(lines[2].rfind("🗜️  WebP size: 0KB (", 0), 0u) << lines[2];
  EXPECT_EQ(lines[2].substr(lines[2].size() - 12), "% reduction)");
  EXPECT_TRUE(console.err_lines().empty());
}

TEST_F(CaptureTest, RepeatOfTheSameScreenIsADuplicate) {
  screens.set_frame(coarse_frame(0x0f0f));
  ASSERT_TRUE(capture().ok());
  console.clear();
  auto again = capture();
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->is_duplicate);
  const auto lines = console.out_lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], "🔄 Found similar screenshot (similarity: 100.0%)");
  EXPECT_EQ(lines[4], "🔄 Screenshot is visually similar to recent capture, marking as duplicate");
  EXPECT_EQ(state.recent_perceptual_hashes.size(), 2u);  // duplicates join the ring too
}

TEST_F(CaptureTest, SimilarityThresholdAndPrintedPercentage) {
  screens.set_frame(coarse_frame(0x00ff));
  const PerceptualHash own = capture().value().perceptual_hash;
  struct Case {
    uint64_t flipped_bits;
    bool duplicate;
    const char* line;
  };
  const Case cases[] = {
      {0b111, true, "🔄 Found similar screenshot (similarity: 95.3%)"},
      {0b1111, false, nullptr},
      {0, true, "🔄 Found similar screenshot (similarity: 100.0%)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flipped_bits);
    ScreenshotCapture fresh;
    PerceptualHash near = own;
    for (int bit = 0; bit < 64; ++bit) {
      if ((c.flipped_bits >> bit) & 1) near[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    }
    fresh.recent_perceptual_hashes.push_back({near, "a", "t"});
    console.clear();
    auto shot = fresh.capture_screenshot("t", "a", screens, clock);
    ASSERT_TRUE(shot.ok());
    EXPECT_EQ(shot->is_duplicate, c.duplicate);
    const auto lines = console.out_lines();
    if (c.line != nullptr) {
      ASSERT_EQ(lines.size(), 5u);
      EXPECT_EQ(lines[3], c.line);
    } else {
      EXPECT_EQ(lines.size(), 3u);
    }
  }
}

TEST_F(CaptureTest, RingKeepsTheLastTenHashes) {
  const uint16_t codes[] = {0x0001, 0x00f0, 0x0f00, 0xf000, 0x3333, 0xcccc,
                            0x5a5a, 0xa5a5, 0x0ff0, 0xf00f, 0x6996};
  std::vector<PerceptualHash> hashes;
  for (uint16_t code : codes) {
    screens.set_frame(coarse_frame(code));
    auto shot = capture();
    ASSERT_TRUE(shot.ok());
    hashes.push_back(shot->perceptual_hash);
  }
  // The frames must hash far apart for this test to mean anything.
  for (size_t i = 0; i < hashes.size(); ++i) {
    for (size_t j = 0; j < i; ++j) ASSERT_GE(hamming_distance(hashes[i], hashes[j]), 4) << i << j;
  }
  EXPECT_EQ(state.recent_perceptual_hashes.size(), 10u);
  EXPECT_EQ(state.recent_perceptual_hashes.front().hash, hashes[1]);

  // The eleventh capture pushed the first out: its frame is new again.
  screens.set_frame(coarse_frame(codes[0]));
  EXPECT_FALSE(capture().value().is_duplicate);
  screens.set_frame(coarse_frame(codes[5]));
  EXPECT_TRUE(capture().value().is_duplicate);
}

// Screens with large flat areas hash alike whatever window they show: only a picture of the
// window that was in front for a recent capture can repeat it.
TEST_F(CaptureTest, ADuplicateIsASimilarPictureOfTheSameWindow) {
  screens.set_frame(coarse_frame(0x0f0f));
  struct Step {
    const char* app;
    const char* title;
    bool duplicate;
  };
  const Step steps[] = {
      {"gedit", "notes.txt - gedit", false},
      {"xterm", "shell", false},             // the same picture, another application
      {"gedit", "todo.txt - gedit", false},  // the same application, another title
      {"gedit", "notes.txt - gedit", true},  // like the first capture, three captures back
      {"xterm", "shell", true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.app) + " / " + step.title);
    console.clear();
    auto shot = capture(step.title, step.app);
    ASSERT_TRUE(shot.ok()) << shot.error();
    EXPECT_EQ(shot->is_duplicate, step.duplicate);
    EXPECT_EQ(console.out_lines().size(), step.duplicate ? 5u : 3u);
  }
  EXPECT_EQ(state.recent_perceptual_hashes.size(), 5u);
}

// The view's screen is the one grabbed, and a secret in any window visible on it refuses the
// capture as one in front would.
TEST_F(CaptureTest, TheViewsScreenIsGrabbedUnlessAVisibleWindowShowsASecret) {
  screens.set_screens({{"LEFT", 0, 0, 64, 48}, {"RIGHT", 64, 0, 64, 48}});
  ScreenInFront view;
  view.front = ActiveWindow{"xterm", "shell", 7u};
  view.screen = ScreenInfo{"RIGHT", 64, 0, 64, 48};
  view.others = {ActiveWindow{"gedit", "notes.txt", 8u},
                 ActiveWindow{"gedit", "deploy.env - gedit", 8u}};
  auto refused = state.capture_screenshot(view, screens, clock);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Skipped: Sensitive content");
  EXPECT_EQ(console.out_lines(),
            std::vector<std::string>{"⚠️ Skipping screenshot: .env file detected"});
  EXPECT_EQ(screens.captures(), 0);

  view.others.pop_back();
  auto shot = state.capture_screenshot(view, screens, clock);
  ASSERT_TRUE(shot.ok()) << shot.error();
  EXPECT_EQ(screens.last_screen(), "RIGHT");
  EXPECT_EQ(shot->app_name, "xterm");
  EXPECT_EQ(shot->window_title, "shell");
  view.screen.reset();
  ASSERT_TRUE(state.capture_screenshot(view, screens, clock).ok());
  EXPECT_EQ(screens.last_screen(), "LEFT");  // no screen named: the first
}

TEST_F(CaptureTest, SensitiveWindowIsRefusedBeforeTheScreenIsTouched) {
  auto shot = capture("nano .ENV", "xterm");
  ASSERT_FALSE(shot.ok());
  EXPECT_EQ(shot.error(), "Skipped: Sensitive content");
  EXPECT_EQ(console.out_lines(),
            std::vector<std::string>{"⚠️ Skipping screenshot: .env file detected"});
  EXPECT_EQ(screens.captures(), 0);
  EXPECT_FALSE(state.last_capture.has_value());
}

TEST_F(CaptureTest, FailuresAreErrorsAndLeaveTheStateAlone) {
  struct Case {
    const char* name;
    std::function<void(FakeScreenSource&)> script;
    const char* error_prefix;
    size_t lines;  // progress lines printed before the failure
  };
  const Case cases[] = {
      {"listing", [](FakeScreenSource& s) { s.fail_listing("no RandR reply"); },
       "Failed to list screens: no RandR reply", 1},
      {"no screens", [](FakeScreenSource& s) { s.set_screens({}); }, "No screens found", 1},
      {"grab", [](FakeScreenSource& s) { s.fail_capture("BadMatch"); },
       "Failed to capture screen: BadMatch", 1},
      {"zero width",
       [](FakeScreenSource& s) {
         s.set_raw_frame({0, 10, {}});
       },
       "Failed to construct image from raw buffer", 1},
      {"short buffer",
       [](FakeScreenSource& s) {
         s.set_raw_frame({10, 10, std::vector<uint8_t>(399)});
       },
       "Failed to construct image from raw buffer", 1},
      {"too wide for WebP",
       [](FakeScreenSource& s) { s.set_frame(marked_frame(16384, 2, 9, 9, 9)); },
       "Failed to encode WebP: ", 2},
      // What a desktop that lets no program read the screen hands over: never kept.
      {"blank", [](FakeScreenSource& s) { s.set_frame(solid_frame(64, 48, 0, 0, 0)); },
       kBlankCapture, 1},
      {"blank white", [](FakeScreenSource& s) { s.set_frame(solid_frame(3, 1, 255, 255, 255)); },
       kBlankCapture, 1},
  };
  const RecentCapture seeded{{1, 2, 3, 4, 5, 6, 7, 8}, "a", "t"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScreenSource source;
    c.script(source);
    ScreenshotCapture fresh;
    fresh.recent_perceptual_hashes.push_back(seeded);
    console.clear();
    auto shot = fresh.capture_screenshot("t", "a", source, clock);
    ASSERT_FALSE(shot.ok());
    EXPECT_EQ(shot.error().rfind(c.error_prefix, 0), 0u) << shot.error();
    EXPECT_EQ(console.out_lines().size(), c.lines);
    EXPECT_FALSE(fresh.last_capture.has_value());
    EXPECT_EQ(fresh.recent_perceptual_hashes, std::deque<RecentCapture>{seeded});
  }
}

TEST(ContentHash, Fnv1aOverAtMostTheFirstThousandBytes) {
  auto bytes = [](std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  EXPECT_EQ(content_hash({}), 0xcbf29ce484222325ull);
  EXPECT_EQ(content_hash(bytes("a")), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(content_hash(bytes("foobar")), 0x85944171f73967e8ull);

  std::vector<uint8_t> data(5000, 0x5a);
  const uint64_t whole_prefix = content_hash(std::span(data).first(1000));
  EXPECT_EQ(content_hash(data), whole_prefix);
  data[1000] = 0;  // past the hashed part
  EXPECT_EQ(content_hash(data), whole_prefix);
  data[999] = 0;
  EXPECT_NE(content_hash(data), whole_prefix);

  std::vector<uint8_t> short_data(999, 0x5a);
  const uint64_t h999 = content_hash(short_data);
  short_data[998] = 1;  // the last byte of a 999-byte input counts
  EXPECT_NE(content_hash(short_data), h999);
}

}  // namespace
}  // namespace zarno
