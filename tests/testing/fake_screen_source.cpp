#include "testing/fake_screen_source.h"

#include <algorithm>
#include <utility>

namespace zarno {

RgbaImage solid_frame(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b) {
  RgbaImage image{width, height, std::vector<uint8_t>(size_t{width} * height * 4)};
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = r;
    image.pixels[i + 1] = g;
    image.pixels[i + 2] = b;
    image.pixels[i + 3] = 255;
  }
  return image;
}

RgbaImage marked_frame(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b) {
  RgbaImage image = solid_frame(width, height, r, g, b);
  for (uint32_t y = 0; y < std::min<uint32_t>(2, height); ++y) {
    for (uint32_t x = 0; x < std::min<uint32_t>(2, width); ++x) {
      uint8_t* p = image.pixels.data() + (size_t{y} * width + x) * 4;
      p[0] = static_cast<uint8_t>(255 - r);
      p[1] = static_cast<uint8_t>(255 - g);
      p[2] = static_cast<uint8_t>(255 - b);
    }
  }
  return image;
}

RgbaImage grid_frame(uint32_t width, uint32_t height, uint64_t pattern) {
  RgbaImage image = solid_frame(width, height, 0, 0, 0);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t cell = (y * 8 / height) * 8 + x * 8 / width;
      if ((pattern >> cell) & 1) {
        uint8_t* p = &image.pixels[(size_t{y} * width + x) * 4];
        p[0] = p[1] = p[2] = 255;
      }
    }
  }
  return image;
}

FakeScreenSource::FakeScreenSource() { set_frame(marked_frame(64, 48, 128, 128, 128)); }

Result<std::vector<ScreenInfo>> FakeScreenSource::list_screens() {
  std::lock_guard lock(mutex_);
  if (list_error_) return Error{*list_error_};
  return screens_;
}

Result<RgbaImage> FakeScreenSource::capture(const ScreenInfo& screen) {
  std::lock_guard lock(mutex_);
  ++captures_;
  last_screen_ = screen.name;
  if (capture_error_) return Error{*capture_error_};
  return frame_;
}

Status FakeScreenSource::check_access() {
  std::lock_guard lock(mutex_);
  ++access_checks_;
  if (capture_error_ && is_capture_refusal(*capture_error_)) return Error{*capture_error_};
  return ok_status();
}

int FakeScreenSource::access_checks() const {
  std::lock_guard lock(mutex_);
  return access_checks_;
}

void FakeScreenSource::set_screens(std::vector<ScreenInfo> screens) {
  std::lock_guard lock(mutex_);
  screens_ = std::move(screens);
}

void FakeScreenSource::set_frame(RgbaImage frame) {
  std::lock_guard lock(mutex_);
  screens_ = {ScreenInfo{"FAKE-1", 0, 0, frame.width, frame.height}};
  frame_ = std::move(frame);
}

void FakeScreenSource::set_raw_frame(RgbaImage frame) {
  std::lock_guard lock(mutex_);
  frame_ = std::move(frame);
}

void FakeScreenSource::fail_listing(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  list_error_ = std::move(error);
}

void FakeScreenSource::fail_capture(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  capture_error_ = std::move(error);
}

int FakeScreenSource::captures() const {
  std::lock_guard lock(mutex_);
  return captures_;
}

std::string FakeScreenSource::last_screen() const {
  std::lock_guard lock(mutex_);
  return last_screen_;
}

}  // namespace zarno
