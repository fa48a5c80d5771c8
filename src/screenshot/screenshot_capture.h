// ScreenshotCapture: the shared screenshot state (AppState keeps it behind a lock) and the capture
// of the first screen into one compressed, hashed and duplicate-marked record.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/activity_tracker.h"
#include "platform/screen_source.h"
#include "screenshot/average_hash.h"
#include "screenshot/image_codec.h"
#include "util/clock.h"
#include "util/result.h"

namespace zarno {

// 64-bit FNV-1a over at most the first 1000 bytes of `data`.
uint64_t content_hash(std::span<const uint8_t> data);

// The failure of a capture whose every pixel has one colour: what a desktop hands a program it
// does not let see the screen (a rootless Xwayland's root window is black). Such a frame is
// never stored, analysed or sent.
inline constexpr const char* kBlankCapture =
    "Blank screen image (every pixel the same colour): the desktop did not let the screen be read";

// True when every pixel of `image` (a checked RGBA image) has the same colour.
bool is_blank_image(const RgbaImage& image);

// One capture, a plain value.
struct CapturedScreenshot {
  UtcTime timestamp;  // taken after encoding and hashing
  Bytes image_data;   // lossy WebP
  std::string window_title;
  std::string app_name;
  uint64_t content_hash = 0;
  PerceptualHash perceptual_hash{};
  uint64_t file_size = 0;  // bytes of image_data
  bool is_duplicate = false;
};

// One of the last captures, as the duplicate test compares with it.
struct RecentCapture {
  PerceptualHash hash{};
  // The window in front for that capture.
  std::string app_name;
  std::string window_title;

  bool operator==(const RecentCapture&) const = default;
};

// Not thread-safe: callers hold the lock that guards it.
struct ScreenshotCapture {
  static constexpr size_t kRecentHashes = 10;

  // Average hashes of the last captures with the window in front for each, oldest first; never
  // cleared.
  std::deque<RecentCapture> recent_perceptual_hashes;
  // When the last capture succeeded or the loop last skipped one.
  std::optional<MonoTime> last_capture;
  // The desktop's refusal (a kScreenCaptureRefused text) since the last capture or access check
  // it granted: while set, the capture source counts as missing.
  std::optional<std::string> refusal;
  // Least whole seconds between captures.
  uint64_t interval_seconds = 10;
  float similarity_threshold = 0.95f;
  bool enabled = false;
  uint8_t quality = 95;

  // Refuses a view in which the window in front or another visible one could show a secret
  // ("Skipped: Sensitive content"), grabs the view's screen of `screens` (the first one where the
  // view names none), encodes it and marks it a duplicate when it resembles one of the recent
  // captures taken with the same application and title in front, printing its progress lines.
  // The record carries the front window's names. A blank frame fails with kBlankCapture, a
  // capture the desktop refused with the source's kScreenCaptureRefused text as it stands.
  // Changes last_capture and recent_perceptual_hashes only on success; ignores enabled,
  // interval_seconds and last_capture. Every failure is an error text.
  Result<CapturedScreenshot> capture_screenshot(const ScreenInFront& view, ScreenSource& screens,
                                                Clock& clock);
  // The same for a window in front alone, on the first screen.
  Result<CapturedScreenshot> capture_screenshot(std::string_view window_title,
                                                std::string_view app_name, ScreenSource& screens,
                                                Clock& clock);
};

}  // namespace zarno
