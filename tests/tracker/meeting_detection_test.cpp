#include "tracker/meeting_detection.h"

#include <gtest/gtest.h>

namespace zarno {
namespace {

struct MeetingCase {
  const char* app;
  const char* title;
  const char* platform;  // nullptr: no meeting
  const char* meeting_title;
};

void check(const MeetingCase& c) {
  SCOPED_TRACE(std::string(c.app) + " | " + c.title);
  const auto found = detect_meeting(c.app, c.title);
  if (c.platform == nullptr) {
    EXPECT_FALSE(found.has_value()) << found->platform << " / " << found->title;
    return;
  }
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->platform, c.platform);
  EXPECT_EQ(found->title, c.meeting_title);
}

TEST(MeetingDetection, Zoom) {
  const MeetingCase cases[] = {
      {"zoom.us", "Zoom Meeting", "Zoom", "Meeting"},
      {"ZOOM.US", "Weekly sync - Zoom", "Zoom", "Weekly sync"},
      {"us.zoom.xos", "Zoom Meeting - Standup", "Zoom", "Standup"},
      // The Windows and Linux desktop clients are not meetings by name alone.
      {"Zoom.exe", "Zoom Meeting", nullptr, nullptr},
      {"zoom", "Zoom Meeting", nullptr, nullptr},
      {"firefox.exe", "Zoom Meeting - Weekly sync - Mozilla Firefox", "Zoom", "Weekly sync"},
      {"firefox-esr", "Zoom Meeting - Weekly sync", "Zoom", "Weekly sync"},
      {"chrome", "Zoom Meeting - ", "Zoom", ""},
      {"chrome.exe", "Design review Zoom Meeting", "Zoom", "Design review"},
      {"chrome.exe", "Zoom Meeting", "Zoom", "Meeting"},
      {"chrome.exe", "My Zoom webinar recap", "Zoom", "My  webinar recap"},
      {"chrome.exe", "Join: zoom.us/j/123 - Google Chrome", "Zoom", "Join: zoom.us/j/123"},
      {"chrome.exe", "Team meeting notes", nullptr, nullptr},
      {"chrome.exe", "ZOOM MEETING schedule", "Zoom", "ZOOM MEETING schedule"},
  };
  for (const MeetingCase& c : cases) check(c);
}

TEST(MeetingDetection, MicrosoftTeams) {
  const MeetingCase cases[] = {
      {"Microsoft Teams", "Standup | Microsoft Teams", "Microsoft Teams", "Standup"},
      {"chrome.exe", "Chat | Microsoft Teams - Google Chrome", "Microsoft Teams", "Chat"},
      {"msedge.exe", "teams.microsoft.com - Call", "Microsoft Teams", "teams.microsoft.com - Call"},
      {"firefox", " | Microsoft Teams", "Microsoft Teams", ""},
      {"teams.exe", "Standup | Microsoft Teams", nullptr, nullptr},
  };
  for (const MeetingCase& c : cases) check(c);
}

TEST(MeetingDetection, GoogleMeet) {
  const MeetingCase cases[] = {
      {"chrome.exe", "Meet - abc-defg-hij - Google Chrome", "Google Meet", "abc-defg-hij"},
      {"chrome.exe", "How to use Google Meet - YouTube - Google Chrome", "Google Meet", "YouTube"},
      {"chrome.exe", "meet.google.com/abc - Google Chrome", "Google Meet", "meet.google.com/abc"},
      {"firefox", "Google Meet", "Google Meet", ""},
      {"msedge.exe", "Meet - xyz", "Google Meet", "Meet - xyz"},
      // "how to" without "meet -" or the host name goes on to Teams and Zoom.
      {"chrome.exe", "How to google meet with Microsoft Teams", "Microsoft Teams",
       "How to google meet with"},
      {"chrome.exe", "how to use google meet", nullptr, nullptr},
  };
  for (const MeetingCase& c : cases) check(c);
}

TEST(MeetingDetection, SlackDiscordAndNativeApps) {
  const MeetingCase cases[] = {
      {"slack.exe", "Huddle with Ann - Huddle | Acme - Slack", "Slack", "Huddle with Ann"},
      {"slack", "🎧", "Slack", "Slack Huddle"},
      {"slack", "🎧 | Acme", "Slack", "| Acme"},
      {"slack", "HUDDLE", "Slack", "HUDDLE"},
      {"slack", "general | Acme - Slack", nullptr, nullptr},
      {"Discord.exe", "🔊 Voice Connected - General", "Discord", "General"},
      {"discord", "Voice Connected", "Discord", "Discord Call"},
      {"discord", "#general - Discord", nullptr, nullptr},
      {"Skype.exe", "Skype Call - Zoom (Meeting)", "Skype", "Call"},
      {"Skype.exe", "Call - Skype", "Skype", "Call -"},
      {"webex", "Webex Meeting", "Webex", "Meeting"},
      {"FaceTime", "FaceTime", "FaceTime", ""},
      {"xterm", "Zoom Meeting - Standup", nullptr, nullptr},
      {"", "", nullptr, nullptr},
      // Full Unicode lower-casing: the Kelvin sign lower-cases to "k", so "SKYPE" matches.
      {"S\u212AYPE", "x", "Skype", "x"},
  };
  for (const MeetingCase& c : cases) check(c);
}

TEST(MeetingDetection, CleanTitleRemovesEveryOccurrenceAndTrimsUnicodeSpace) {
  EXPECT_EQ(clean_meeting_title("\u00A0a - Zoom - Zoom (Meeting)\u3000", "Zoom"), "a");
  EXPECT_EQ(clean_meeting_title("Zoom Meeting -x", ""), "x");
  EXPECT_EQ(clean_meeting_title("a - Firefox - Safari", "Safari"), "a");
}

}  // namespace
}  // namespace zarno
