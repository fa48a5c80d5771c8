#include "db/activity.h"

#include <charconv>

#include "db/statement.h"
#include "util/json_text.h"

namespace zarno {
namespace {

void append_key(std::string& out, std::string_view key) {
  out.push_back('"');
  out.append(key);
  out.append("\":");
}

void append_text(std::string& out, std::string_view key, std::string_view value) {
  append_key(out, key);
  append_json_string(out, value);
}

void append_text(std::string& out, std::string_view key, const std::optional<std::string>& value) {
  append_key(out, key);
  if (value) {
    append_json_string(out, *value);
  } else {
    out.append("null");
  }
}

template <typename Int>
void append_int(std::string& out, std::string_view key, std::optional<Int> value) {
  append_key(out, key);
  if (value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, *value).ptr;
    out.append(digits, end);
  } else {
    out.append("null");
  }
}

void append_bool(std::string& out, std::string_view key, bool value) {
  append_key(out, key);
  out.append(value ? "true" : "false");
}

void append_activity(std::string& out, const Activity& a) {
  out.push_back('{');
  append_int(out, "id", a.id);
  out.push_back(',');
  append_text(out, "timestamp", std::string_view(a.timestamp));
  out.push_back(',');
  append_text(out, "app_name", std::string_view(a.app_name));
  out.push_back(',');
  append_text(out, "window_title", a.window_title);
  out.push_back(',');
  append_text(out, "url", a.url);
  out.push_back(',');
  append_text(out, "file_path", a.file_path);
  out.push_back(',');
  append_int(out, "duration_seconds", std::optional<int32_t>(a.duration_seconds));
  out.push_back(',');
  append_int(out, "focus_duration_seconds", a.focus_duration_seconds);
  out.push_back(',');
  append_bool(out, "is_active", a.is_active);
  out.push_back(',');
  append_bool(out, "is_meeting", a.is_meeting);
  out.push_back(',');
  append_text(out, "meeting_platform", a.meeting_platform);
  out.push_back(',');
  append_text(out, "category", a.category);
  out.push_back(',');
  append_text(out, "project_name", a.project_name);
  out.push_back(',');
  append_bool(out, "synced_to_cloud", a.synced_to_cloud);
  out.push_back(',');
  append_text(out, "last_synced_at", a.last_synced_at);
  out.push_back(',');
  append_text(out, "cloud_id", a.cloud_id);
  out.push_back('}');
}

size_t text_size(const std::optional<std::string>& text) { return text ? text->size() : 0; }

// Room for the object of `a` in a list, exact or above for texts that need no escaping: the
// keys, punctuation, quotes or nulls, numbers of at most 20 characters and booleans, plus the
// texts themselves. Reserving it keeps a list of thousands of rows from growing its buffer by
// copies.
size_t json_size_bound(const Activity& a) {
  constexpr size_t kFixed = 352;
  return kFixed + a.timestamp.size() + a.app_name.size() + text_size(a.window_title) +
         text_size(a.url) + text_size(a.file_path) + text_size(a.meeting_platform) +
         text_size(a.category) + text_size(a.project_name) + text_size(a.last_synced_at) +
         text_size(a.cloud_id);
}

template <typename T>
nlohmann::ordered_json optional_value(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::string to_json(const Activity& activity) {
  std::string out;
  out.reserve(384);
  append_activity(out, activity);
  return out;
}

std::string to_json(std::span<const Activity> activities) {
  size_t bound = 2;
  for (const Activity& a : activities) bound += json_size_bound(a);
  std::string out;
  out.reserve(bound);
  out.push_back('[');
  for (size_t i = 0; i < activities.size(); ++i) {
    if (i != 0) out.push_back(',');
    append_activity(out, activities[i]);
  }
  out.push_back(']');
  return out;
}

nlohmann::ordered_json to_json_value(const Activity& a) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = optional_value(a.id);
  j["timestamp"] = a.timestamp;
  j["app_name"] = a.app_name;
  j["window_title"] = optional_value(a.window_title);
  j["url"] = optional_value(a.url);
  j["file_path"] = optional_value(a.file_path);
  j["duration_seconds"] = a.duration_seconds;
  j["focus_duration_seconds"] = optional_value(a.focus_duration_seconds);
  j["is_active"] = a.is_active;
  j["is_meeting"] = a.is_meeting;
  j["meeting_platform"] = optional_value(a.meeting_platform);
  j["category"] = optional_value(a.category);
  j["project_name"] = optional_value(a.project_name);
  j["synced_to_cloud"] = a.synced_to_cloud;
  j["last_synced_at"] = optional_value(a.last_synced_at);
  j["cloud_id"] = optional_value(a.cloud_id);
  return j;
}

namespace db {

Status read_activity_row(const Statement& row, Activity& a) {
  int64_t id = 0;
  ZARNO_DB_READ(id, row.int64_column(0));
  a.id = id;
  ZARNO_DB_READ(a.timestamp, row.text_column(1));
  ZARNO_DB_READ(a.app_name, row.text_column(2));
  ZARNO_DB_READ(a.window_title, row.optional_text_column(3));
  ZARNO_DB_READ(a.url, row.optional_text_column(4));
  ZARNO_DB_READ(a.file_path, row.optional_text_column(5));
  ZARNO_DB_READ(a.duration_seconds, row.int32_column(6));
  ZARNO_DB_READ(a.focus_duration_seconds, row.optional_int32_column(7));
  ZARNO_DB_READ(a.is_active, row.bool_column(8));
  ZARNO_DB_READ(a.is_meeting, row.bool_column(9));
  ZARNO_DB_READ(a.meeting_platform, row.optional_text_column(10));
  ZARNO_DB_READ(a.category, row.optional_text_column(11));
  ZARNO_DB_READ(a.project_name, row.optional_text_column(12));
  ZARNO_DB_READ(a.synced_to_cloud, row.bool_column(13));
  ZARNO_DB_READ(a.last_synced_at, row.optional_text_column(14));
  ZARNO_DB_READ(a.cloud_id, row.optional_text_column(15));
  return {};
}

}  // namespace db
}  // namespace zarno
