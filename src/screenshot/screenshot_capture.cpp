#include "screenshot/screenshot_capture.h"

#include <fmt/format.h>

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

Result<Bytes> encode_png_guarded(const RgbaImage& image) {
  try {
    return encode_png(image);
  } catch (const std::exception& e) {
    return Error{e.what()};
  }
}

// The PNG only feeds the size lines, so it is encoded on a helper thread while the WebP encodes
// on the caller's; both read the same frame, which nobody changes meanwhile.
std::pair<Result<Bytes>, Result<Bytes>> encode_png_and_webp(const RgbaImage& frame,
                                                            uint8_t quality) {
  Result<Bytes> png = Error{"not encoded"};
  Result<Bytes> webp = Error{"not encoded"};
  {
    std::optional<std::jthread> helper;
    try {
      helper.emplace([&] { png = encode_png_guarded(frame); });
    } catch (const std::system_error&) {
      // No thread to be had: encode both here.
    }
    webp = encode_webp(frame, quality);
    if (!helper) png = encode_png_guarded(frame);
  }
  return {std::move(png), std::move(webp)};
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

Result<CapturedScreenshot> ScreenshotCapture::capture_screenshot(std::string_view window_title,
                                                                 std::string_view app_name,
                                                                 ScreenSource& screens,
                                                                 Clock& clock) {
  if (auto notice = sensitive_window_notice(window_title, app_name)) {
    console::out(*notice);
    return Error{"Skipped: Sensitive content"};
  }
  console::out("📸 Capturing full screen screenshot...");

  auto listed = screens.list_screens();
  if (!listed) return Error{"Failed to list screens: " + listed.error()};
  if (listed->empty()) return Error{"No screens found"};
  auto frame = screens.capture(listed->front());
  if (!frame) return Error{"Failed to capture screen: " + frame.error()};
  if (auto valid = check_rgba_image(*frame); !valid) return std::move(valid).take_error();

  auto [png, webp] = encode_png_and_webp(*frame, quality);
  std::vector<uint8_t>().swap(frame->pixels);
  if (!png) return Error{"Failed to encode PNG: " + png.error()};
  const auto png_size = static_cast<int64_t>(png->size());
  Bytes().swap(*png);
  console::out(fmt::format("📦 PNG size: {}KB", png_size / 1024));
  if (!webp) return std::move(webp).take_error();

  const auto webp_size = static_cast<int64_t>(webp->size());
  const int64_t reduction = 100 - webp_size * 100 / png_size;
  console::out(fmt::format("🗜️  WebP size: {}KB ({}% reduction)", webp_size / 1024, reduction));

  const uint64_t hash = content_hash(*webp);
  PerceptualHash perceptual{};
  if (auto computed = compute_perceptual_hash(*webp)) {
    perceptual = *computed;
  } else {
    console::err("⚠️  Failed to calculate perceptual hash: " + computed.error());
  }

  bool duplicate = false;
  for (const PerceptualHash& recent : recent_perceptual_hashes) {
    const float similarity = hash_similarity(perceptual, recent);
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
  recent_perceptual_hashes.push_back(perceptual);

  CapturedScreenshot shot;
  shot.timestamp = clock.now_utc();
  shot.file_size = static_cast<uint64_t>(webp_size);
  shot.image_data = std::move(*webp);
  shot.window_title = std::string(window_title);
  shot.app_name = std::string(app_name);
  shot.content_hash = hash;
  shot.perceptual_hash = perceptual;
  shot.is_duplicate = duplicate;
  return shot;
}

}  // namespace zarno
