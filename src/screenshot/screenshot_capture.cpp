#include "screenshot/screenshot_capture.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "screenshot/privacy_filter.h"
#include "util/console.h"

namespace zarno {
namespace {

constexpr size_t kContentHashBytes = 1000;

struct Encoded {
  Result<Bytes> png = Error{"not encoded"};
  Result<Bytes> webp = Error{"not encoded"};
  PerceptualHash hash{};
};

// The PNG only feeds the size lines and the average hash needs only the frame, so both run on a
// helper thread while the WebP encodes on the caller's; all three read the same frame, which
// nobody changes meanwhile. The hash is taken from the frame itself rather than by decoding the
// WebP again: it differs from the decoded picture's only by compression noise far below one bit.
Encoded encode_frame(const RgbaImage& frame, uint8_t quality) {
  Encoded result;
  auto side_work = [&] {
    try {
      result.png = encode_png(frame);
      result.hash = average_hash(frame);
    } catch (const std::exception& e) {
      result.png = Error{e.what()};
    }
  };
  std::optional<std::jthread> helper;
  try {
    helper.emplace(side_work);
  } catch (const std::system_error&) {
    // No thread to be had: everything runs here.
  }
  result.webp = encode_webp(frame, quality);
  if (helper) {
    helper->join();
  } else {
    side_work();
  }
  return result;
}

}  // namespace

uint64_t content_hash(std::span<const uint8_t> data) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (uint8_t byte : data.first(std::min(data.size(), kContentHashBytes))) {
    hash ^= byte;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

bool is_blank_image(const RgbaImage& image) {
  const size_t count = size_t{image.width} * image.height;
  const uint8_t* p = image.pixels.data();
  for (size_t i = 1; i < count; ++i) {
    if (std::memcmp(p, p + i * 4, 3) != 0) return false;
  }
  return true;
}

Result<CapturedScreenshot> ScreenshotCapture::capture_screenshot(std::string_view window_title,
                                                                 std::string_view app_name,
                                                                 ScreenSource& screens,
                                                                 Clock& clock) {
  ScreenInFront view;
  view.front.app_name = std::string(app_name);
  view.front.window_title = std::string(window_title);
  return capture_screenshot(view, screens, clock);
}

Result<CapturedScreenshot> ScreenshotCapture::capture_screenshot(const ScreenInFront& view,
                                                                 ScreenSource& screens,
                                                                 Clock& clock) {
  const std::string& app_name = view.front.app_name;
  const std::string& window_title = view.front.window_title;
  // Whatever the screen shows may show a secret, not only the window in front.
  if (auto notice = sensitive_window_notice(window_title, app_name)) {
    console::out(*notice);
    return Error{"Skipped: Sensitive content"};
  }
  for (const ActiveWindow& other : view.others) {
    if (auto notice = sensitive_window_notice(other.window_title, other.app_name)) {
      console::out(*notice);
      return Error{"Skipped: Sensitive content"};
    }
  }
  console::out("📸 Capturing full screen screenshot...");

  auto listed = screens.list_screens();
  if (!listed) return Error{"Failed to list screens: " + listed.error()};
  if (listed->empty()) return Error{"No screens found"};
  // The screen the view names, as the source lists it (or as the view has it where the source
  // lists its screens otherwise); the first where the view names none.
  const ScreenInfo* target = &listed->front();
  if (view.screen) {
    const auto named = std::find_if(listed->begin(), listed->end(), [&](const ScreenInfo& s) {
      return s.name == view.screen->name;
    });
    target = named != listed->end() ? &*named : &*view.screen;
  }
  auto frame = screens.capture(*target);
  if (!frame) {
    if (is_capture_refusal(frame.error())) return std::move(frame).take_error();
    return Error{"Failed to capture screen: " + frame.error()};
  }
  if (auto valid = check_rgba_image(*frame); !valid) return std::move(valid).take_error();
  if (is_blank_image(*frame)) return Error{kBlankCapture};

  Encoded encoded = encode_frame(*frame, quality);
  std::vector<uint8_t>().swap(frame->pixels);
  if (!encoded.png) return Error{"Failed to encode PNG: " + encoded.png.error()};
  const auto png_size = static_cast<int64_t>(encoded.png->size());
  Bytes().swap(*encoded.png);
  console::out(fmt::format("📦 PNG size: {}KB", png_size / 1024));
  if (!encoded.webp) return std::move(encoded.webp).take_error();
  Bytes& webp = *encoded.webp;

  const auto webp_size = static_cast<int64_t>(webp.size());
  const int64_t reduction = 100 - webp_size * 100 / png_size;
  console::out(
      fmt::format("🗜️  WebP size: {}KB ({}% reduction)", webp_size / 1024, reduction));

  const uint64_t hash = content_hash(webp);
  const PerceptualHash perceptual = encoded.hash;

  // A picture of another window is never a duplicate, however alike the two look: large flat
  // areas give different windows nearly the same average hash.
  bool duplicate = false;
  for (const RecentCapture& recent : recent_perceptual_hashes) {
    if (recent.app_name != app_name || recent.window_title != window_title) continue;
    const float similarity = hash_similarity(perceptual, recent.hash);
    if (similarity >= similarity_threshold) {
      console::out(
          fmt::format("🔄 Found similar screenshot (similarity: {:.1f}%)", similarity * 100.0f));
      console::out("🔄 Screenshot is visually similar to recent capture, marking as duplicate");
      duplicate = true;
      break;
    }
  }

  last_capture = clock.now_mono();
  while (recent_perceptual_hashes.size() >= kRecentHashes) recent_perceptual_hashes.pop_front();
  recent_perceptual_hashes.push_back(RecentCapture{perceptual, app_name, window_title});

  CapturedScreenshot shot;
  shot.timestamp = clock.now_utc();
  shot.file_size = static_cast<uint64_t>(webp_size);
  shot.image_data = std::move(webp);
  shot.window_title = window_title;
  shot.app_name = app_name;
  shot.content_hash = hash;
  shot.perceptual_hash = perceptual;
  shot.is_duplicate = duplicate;
  return shot;
}

}  // namespace zarno
