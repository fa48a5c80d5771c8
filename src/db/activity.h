// Activity: one stretch of time spent in one window, as the tracking loop closes it, as one row of
// `activities` stores it and as the list commands answer it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>

#include "util/result.h"

namespace zarno {

namespace db {
class Statement;
}

// A plain value. The field order is the order of the JSON keys and of the columns the list
// queries select. `duration_seconds` holds the seconds the user was active, and
// `focus_duration_seconds` the elapsed seconds from start to end (a ten-minute idle activity: 0
// and 600). An absent optional value (NULL, JSON null) and an empty text ("") are different.
struct Activity {
  std::optional<int64_t> id;  // absent until stored; always present when read from the table
  std::string timestamp;      // start, RFC 3339 UTC text
  std::string app_name;       // executable name of the foreground process, or "System"
  std::optional<std::string> window_title;
  std::optional<std::string> url;        // never set by the tracker
  std::optional<std::string> file_path;  // never set by the tracker
  int32_t duration_seconds = 0;
  std::optional<int32_t> focus_duration_seconds;  // absent in rows older than the column
  bool is_active = true;
  bool is_meeting = false;
  std::optional<std::string> meeting_platform;
  std::optional<std::string> category;
  std::optional<std::string> project_name;  // never set by the tracker
  bool synced_to_cloud = false;
  std::optional<std::string> last_synced_at;
  std::optional<std::string> cloud_id;

  bool operator==(const Activity&) const = default;
};

// The compact JSON object: sixteen members in field order, absent values as null, texts as
// UTF-8 with standard escapes (ill-formed UTF-8 becomes U+FFFD), no whitespace.
std::string to_json(const Activity& activity);
// A JSON array of such objects, comma-separated, no whitespace ("[]" when empty).
std::string to_json(std::span<const Activity> activities);
// The same object as a JSON value, for callers that embed it in a larger document.
nlohmann::ordered_json to_json_value(const Activity& activity);

namespace db {

// The sixteen columns the list queries select, in field order.
inline constexpr const char* kActivityColumns =
    "id, timestamp, app_name, window_title, url, file_path, duration_seconds, "
    "focus_duration_seconds, is_active, is_meeting, meeting_platform, category, project_name, "
    "synced_to_cloud, last_synced_at, cloud_id";

// Reads the current row of a statement that selects kActivityColumns. No field takes a default
// in place of a stored value: a NULL where a value is needed, or a value of the wrong kind or
// range, is an error.
Status read_activity_row(const Statement& row, Activity& a);

}  // namespace db
}  // namespace zarno
