#include "tracker/meeting_detection.h"

#include <array>

#include "util/text_case.h"
#include "util/utf8.h"

namespace zarno {
namespace {

constexpr std::string_view kZoomHost = "zoom.us";
constexpr std::string_view kMeetHost = "meet.google.com";
constexpr std::string_view kTeamsHost = "teams.microsoft.com";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Replaces every occurrence of `part` by nothing, scanning from the left without overlaps.
std::string remove_all(std::string_view text, std::string_view part) {
  if (part.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, from)) {
    out.append(text.substr(from, at - from));
    from = at + part.size();
  }
  out.append(text.substr(from));
  return out;
}

std::string trimmed(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

// The part of `text` before the first `separator`, or nothing when it does not occur.
std::optional<std::string_view> before(std::string_view text, std::string_view separator) {
  const size_t at = text.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  return text.substr(0, at);
}

std::optional<std::string_view> after(std::string_view text, std::string_view separator) {
  const size_t at = text.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  return text.substr(at + separator.size());
}

struct NativeApp {
  std::string_view name_part;
  std::string_view platform;
};

constexpr std::array<NativeApp, 6> kNativeApps{{
    {kZoomHost, "Zoom"},
    {"us.zoom.xos", "Zoom"},
    {"microsoft teams", "Microsoft Teams"},
    {"webex", "Webex"},
    {"facetime", "FaceTime"},
    {"skype", "Skype"},
}};

constexpr std::array<std::string_view, 8> kTitleSuffixes{
    " - Zoom",          "Zoom Meeting -", " | Microsoft Teams", " - Slack Call",
    " - Google Chrome", " - Safari",      " - Firefox",         " (Meeting)",
};

std::string slack_huddle_title(std::string_view title) {
  std::string t = trimmed(remove_all(title, "🎧"));
  if (auto head = before(t, " | ")) t = trimmed(*head);
  if (t.size() >= 8 && t.ends_with("- Huddle")) t = trimmed(remove_all(t, "- Huddle"));
  if (t.empty()) t = "Slack Huddle";
  return t;
}

std::string discord_call_title(std::string_view title) {
  std::string t = remove_all(title, "🔊");
  t = remove_all(t, "Voice Connected - ");
  t = trimmed(remove_all(t, "Voice Connected"));
  if (t.empty()) t = "Discord Call";
  return t;
}

std::string google_meet_title(std::string_view title) {
  if (auto rest = after(title, "Meet - ")) {
    if (auto head = before(*rest, " - ")) return trimmed(*head);
  }
  return clean_meeting_title(title, "Google Meet");
}

std::string teams_title(std::string_view title) {
  if (auto head = before(title, " | Microsoft Teams")) return trimmed(*head);
  return clean_meeting_title(title, "Microsoft Teams");
}

std::optional<MeetingInfo> browser_meeting(std::string_view title, std::string_view lower_title) {
  if (contains(lower_title, kMeetHost) || contains(lower_title, "meet -") ||
      (contains(lower_title, "google meet") && !contains(lower_title, "how to"))) {
    return MeetingInfo{"Google Meet", google_meet_title(title)};
  }
  if (contains(lower_title, kTeamsHost) || contains(lower_title, "microsoft teams")) {
    return MeetingInfo{"Microsoft Teams", teams_title(title)};
  }
  if (contains(lower_title, kZoomHost) || contains(lower_title, "zoom meeting") ||
      contains(lower_title, "zoom webinar") ||
      (contains(lower_title, "zoom") &&
       (contains(lower_title, "meeting") || contains(lower_title, "webinar")))) {
    return MeetingInfo{"Zoom", extract_zoom_meeting_title(title)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<MeetingInfo> detect_meeting(std::string_view app_name,
                                          std::string_view window_title) {
  const std::string app = to_lower_unicode(app_name);
  const std::string title = to_lower_unicode(window_title);

  for (const NativeApp& native : kNativeApps) {
    if (contains(app, native.name_part)) {
      return MeetingInfo{std::string(native.platform),
                         clean_meeting_title(window_title, native.platform)};
    }
  }
  if (contains(app, "slack") && (contains(title, "huddle") || contains(title, "🎧"))) {
    return MeetingInfo{"Slack", slack_huddle_title(window_title)};
  }
  if (contains(app, "discord") && (contains(title, "voice") || contains(title, "🔊"))) {
    return MeetingInfo{"Discord", discord_call_title(window_title)};
  }
  if (contains(app, "chrome") || contains(app, "firefox") || contains(app, "safari") ||
      contains(app, "edge")) {
    return browser_meeting(window_title, title);
  }
  return std::nullopt;
}

std::string extract_zoom_meeting_title(std::string_view window_title) {
  if (auto rest = after(window_title, "Zoom Meeting - ")) {
    return trimmed(before(*rest, " - ").value_or(*rest));
  }
  if (auto head = before(window_title, "Zoom Meeting")) {
    std::string t = trimmed(*head);
    if (!t.empty()) return t;
  }
  return clean_meeting_title(window_title, "Zoom");
}

std::string clean_meeting_title(std::string_view window_title, std::string_view platform) {
  std::string t(window_title);
  for (std::string_view suffix : kTitleSuffixes) t = remove_all(t, suffix);
  return trimmed(remove_all(t, platform));
}

}  // namespace zarno
