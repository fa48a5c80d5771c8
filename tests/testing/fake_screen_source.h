// FakeScreenSource: a ScreenSource for tests that serves generated RGBA frames and scripted
// failures. Thread-safe, so a test can change the frame while a loop captures.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen_source.h"

namespace zarno {

// A frame of one colour: what a desktop that hides the screen hands over (a blank capture).
RgbaImage solid_frame(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b);

// A frame of one colour with a small mark in its top-left corner (a 2 x 2 block of the inverted
// colour), the least a real screen shows.
RgbaImage marked_frame(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b);

// A frame cut into an 8 x 8 grid of equal cells; cell i (row-major) is white when bit i of
// `pattern` is set, black otherwise. Distinct patterns give clearly distinct average hashes.
RgbaImage grid_frame(uint32_t width, uint32_t height, uint64_t pattern);

class FakeScreenSource final : public ScreenSource {
 public:
  // One 64 x 48 screen showing a mid-grey marked frame.
  FakeScreenSource();

  Result<std::vector<ScreenInfo>> list_screens() override;
  // Returns the current frame whatever screen is asked for, and counts and records the call.
  Result<RgbaImage> capture(const ScreenInfo& screen) override;

  // Fails like capture while capture fails with a refusal (kScreenCaptureRefused); counts the call.
  Status check_access() override;

  void set_screens(std::vector<ScreenInfo> screens);
  // The frame every later capture returns; a screen of its size replaces the screen list.
  void set_frame(RgbaImage frame);
  // Returned as-is, even when its buffer does not match its size (for malformed-frame tests).
  void set_raw_frame(RgbaImage frame);
  // While set, list_screens (or capture) fails with this text.
  void fail_listing(std::optional<std::string> error);
  void fail_capture(std::optional<std::string> error);

  int captures() const;
  int access_checks() const;
  // The name of the screen the last capture asked for ("" before any).
  std::string last_screen() const;

 private:
  mutable std::mutex mutex_;
  std::vector<ScreenInfo> screens_;
  RgbaImage frame_;
  std::optional<std::string> list_error_;
  std::optional<std::string> capture_error_;
  int captures_ = 0;
  int access_checks_ = 0;
  std::string last_screen_;
};

}  // namespace zarno
