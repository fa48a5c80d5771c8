// The cloud records of a local activity and a local AI context, as the sync cycle sends them to
// the portal's sync endpoint or to the hosted backend's REST tables. Plain values: a builder
// returns a new record and the caller may change fields (the encrypted ones) before sending.
//
// Two JSON forms of each record. The value form (a JSON object with sorted keys) goes into the
// portal's sync body; the compact text form (keys in declared order) into the hosted backend's
// upsert arrays. In both, every key is present and an absent optional value is null.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zarno {

struct ActivityPayload {
  std::string user_id;
  std::optional<std::string> organization_id;
  std::string timestamp;
  std::string app_name;
  std::optional<std::string> window_title;
  std::optional<std::string> url;
  int32_t duration_seconds = 0;
  std::optional<int32_t> focus_duration_seconds;
  bool is_active = false;
  bool is_meeting = false;
  std::optional<std::string> meeting_platform;
  std::optional<std::string> category;
  std::optional<std::string> project_name;
  // The computer's host name, or "unknown-device".
  std::optional<std::string> device_id;
  // The local row id; 0 for a row without one.
  int64_t synced_from_local_id = 0;
  std::optional<bool> screenshots_enabled;
  std::optional<std::string> location_city;
  std::optional<std::string> location_country;
  std::optional<std::string> user_timezone;

  bool operator==(const ActivityPayload&) const = default;
};

struct AIContextPayload {
  std::string id;
  std::string user_id;
  std::optional<std::string> organization_id;
  std::string timestamp;  // the period start
  std::string detected_task;
  std::string category;
  std::optional<std::string> extracted_text;  // absent for an empty text
  std::vector<std::string> topics;
  std::optional<std::string> sentiment;  // absent for an empty text
  std::optional<double> confidence;  // always present when built from a row
  int32_t screenshot_count = 1;
  std::string period_start;
  std::string period_end;

  bool operator==(const AIContextPayload&) const = default;
};

// The value forms. A confidence that is not finite is null.
nlohmann::json to_json_value(const ActivityPayload& payload);
nlohmann::json to_json_value(const AIContextPayload& payload);

// The compact text forms: no blanks or line breaks, keys in declared order, texts as UTF-8 with
// the standard escapes (ill-formed UTF-8 becomes U+FFFD).
std::string to_compact_json(const ActivityPayload& payload);
std::string to_compact_json(const AIContextPayload& payload);
// A JSON array of the compact forms, in the order given ("[]" when empty).
std::string to_compact_json(std::span<const ActivityPayload> payloads);
std::string to_compact_json(std::span<const AIContextPayload> payloads);

}  // namespace zarno
