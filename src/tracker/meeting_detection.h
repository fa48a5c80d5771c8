// Meeting detection from an application name and a window title alone: pure functions, no state,
// no failure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zarno {

struct MeetingInfo {
  // "Zoom", "Microsoft Teams", "Webex", "FaceTime", "Skype", "Slack", "Discord" or "Google Meet".
  std::string platform;
  std::string title;

  bool operator==(const MeetingInfo&) const = default;
};

// The meeting shown by this window, or nothing. Detection is case-insensitive (full Unicode
// lower-casing); the meeting title keeps the title's own case.
std::optional<MeetingInfo> detect_meeting(std::string_view app_name, std::string_view window_title);

// The meeting title of a Zoom window.
std::string extract_zoom_meeting_title(std::string_view window_title);

// `window_title` without the known window-title suffixes and every occurrence of `platform`,
// trimmed.
std::string clean_meeting_title(std::string_view window_title, std::string_view platform);

}  // namespace zarno
