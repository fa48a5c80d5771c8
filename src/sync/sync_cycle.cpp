#include "sync/sync_cycle.h"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/database.h"
#include "encryption/field_encryption.h"
#include "supabase/supabase_client.h"
#include "sync/backend_upserts.h"
#include "sync/payload_builders.h"
#include "sync/portal_sync.h"
#include "util/bounded_json.h"
#include "util/console.h"
#include "util/uuid.h"

namespace zarno {
namespace {

using nlohmann::json;

constexpr int32_t kActivityBatch = 1000;

std::mutex& cycle_mutex() {
  static std::mutex m;
  return m;
}

// What earlier sends of rows of `kind` kept (sealed fields, the values of a first send), read once
// per cycle. Unreadable kept forms only make this send a fresh one.
std::vector<SealedField> kept_fields(const SyncManager& manager, const std::string& kind) {
  auto kept = manager.db->with([&](Database& db) { return db.get_sealed_fields(kind); });
  return kept.ok() ? std::move(kept).value() : std::vector<SealedField>{};
}

// Seals the private fields of one cycle's payloads under the key. A row's field keeps the sealed
// form of the row's first send until the row is marked synced, so a send repeated after a failure
// or a kill is byte for byte the first one (the receivers' merge keys then match).
class FieldSealer {
 public:
  // `kept`: what earlier sends of rows of `kind` kept (kept_fields).
  FieldSealer(const SyncManager& manager, std::string kind, std::vector<SealedField> kept)
      : manager_(manager), kind_(std::move(kind)) {
    for (auto& f : kept) {
      auto key = std::pair(f.row_id, f.field);
      kept_.emplace(std::move(key), std::move(f));
    }
  }

  // Replaces a present, non-empty field by its sealed form. A field that cannot be sealed is an
  // error: it never goes out in plain text while a key is set.
  Status seal(const std::string& row_id, const char* field, std::optional<std::string>& value) {
    if (!value) return ok_status();
    return seal(row_id, field, *value);
  }
  Status seal(const std::string& row_id, const char* field, std::string& value) {
    if (value.empty()) return ok_status();
    const std::string& key = *manager_.encryption_key;
    auto digest = sealed_field_digest(value, key);
    if (!digest.ok()) return std::move(digest).take_error();
    if (auto kept = kept_.find(std::pair(row_id, std::string(field)));
        kept != kept_.end() && kept->second.digest == *digest) {
      value = kept->second.sealed;
      return ok_status();
    }
    auto sealed = encrypt_field(value, key);
    if (!sealed.ok()) return std::move(sealed).take_error();
    made_.push_back(SealedField{kind_, row_id, field, std::move(digest).value(), *sealed});
    value = std::move(sealed).value();
    return ok_status();
  }

  // Keeps the forms sealed for this send before it goes out; a failure sends nothing, since a
  // repeat could not be the same.
  Status keep() {
    if (made_.empty()) return ok_status();
    return manager_.db->with([&](Database& db) { return db.save_sealed_fields(made_); });
  }

 private:
  const SyncManager& manager_;
  std::string kind_;
  std::map<std::pair<std::string, std::string>, SealedField> kept_;
  std::vector<SealedField> made_;
};

// With a key: seals every payload's private fields and keeps only the rows (and payloads) whose
// fields all sealed; a row left out stays unsynced and is printed. Without a key: nothing.
// `kept` is kept_fields of `kind`.
template <typename Row, typename Payload, typename Seal, typename IdText>
Status keep_sealed(const SyncManager& manager, std::vector<Row>& rows,
                   std::vector<Payload>& payloads, std::string_view what, std::string kind,
                   std::vector<SealedField> kept, Seal seal, IdText id_text) {
  if (!manager.encryption_key) return ok_status();
  FieldSealer sealer(manager, std::move(kind), std::move(kept));
  std::vector<Row> kept_rows;
  std::vector<Payload> kept_payloads;
  for (size_t i = 0; i < payloads.size(); ++i) {
    const std::string id = id_text(rows[i]);
    if (auto sealed = seal(payloads[i], sealer, id); !sealed.ok()) {
      console::err(fmt::format("⚠️ Encryption failed, {} {} stays unsynced: {}", what, id,
                               sealed.error()));
      continue;
    }
    kept_rows.push_back(std::move(rows[i]));
    kept_payloads.push_back(std::move(payloads[i]));
  }
  rows = std::move(kept_rows);
  payloads = std::move(kept_payloads);
  return sealer.keep();
}

// Kept forms of synced rows are no longer needed; a failure leaves them for the next time.
void drop_settled_sealed_fields(const SyncManager& manager) {
  (void)manager.db->with([](Database& db) { return db.drop_settled_sealed_fields(); });
}

// The kept field holding what an activity's first send took from the moment of sending.
constexpr const char* kSentWith = "sent_with";

template <typename T>
json or_null(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

// The values of an activity's payload that come from the moment of sending rather than from the
// row: the screenshots switch, the computer's name, its location and time zone.
std::string sent_with(const ActivityPayload& p) {
  return json{{"device_id", or_null(p.device_id)},
              {"location_city", or_null(p.location_city)},
              {"location_country", or_null(p.location_country)},
              {"screenshots_enabled", or_null(p.screenshots_enabled)},
              {"user_timezone", or_null(p.user_timezone)}}
      .dump(-1, ' ', false, json::error_handler_t::replace);
}

// Puts the kept values of an earlier send into `p`; false (and `p` unchanged) for a kept text
// that does not read as one.
bool apply_sent_with(const std::string& text, ActivityPayload& p) {
  const auto read = parse_bounded_json(text);
  if (!read || !read->is_object()) return false;
  const json& kept = *read;
  ActivityPayload changed = p;
  auto read_text = [&](const char* key, std::optional<std::string>& to) {
    const auto it = kept.find(key);
    if (it == kept.end() || !(it->is_null() || it->is_string())) return false;
    to = it->is_null() ? std::nullopt : std::optional(it->get<std::string>());
    return true;
  };
  const auto on = kept.find("screenshots_enabled");
  if (on == kept.end() || !(on->is_null() || on->is_boolean())) return false;
  changed.screenshots_enabled = on->is_null() ? std::nullopt : std::optional(on->get<bool>());
  if (!read_text("device_id", changed.device_id) ||
      !read_text("location_city", changed.location_city) ||
      !read_text("location_country", changed.location_country) ||
      !read_text("user_timezone", changed.user_timezone))
    return false;
  p = std::move(changed);
  return true;
}

// A row sent before and not yet marked synced goes again with the values its first send took
// from the moment of sending (a switch flipped or a location found since changes nothing), so
// the receiver gets the same row twice and keeps one. The values of a first send are kept before
// it goes out; a failure to keep them sends nothing, since a repeat could not be the same.
// `fields` is kept_fields of "activity".
Status repeat_first_sends(const SyncManager& manager, const std::vector<Activity>& rows,
                          std::vector<ActivityPayload>& payloads,
                          const std::vector<SealedField>& fields) {
  std::map<std::string, std::string> kept;
  for (const auto& f : fields)
    if (f.field == kSentWith) kept.emplace(f.row_id, f.sealed);
  std::vector<SealedField> made;
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string id = std::to_string(rows[i].id.value_or(0));
    if (auto it = kept.find(id); it != kept.end() && apply_sent_with(it->second, payloads[i]))
      continue;
    made.push_back(SealedField{"activity", id, kSentWith, "", sent_with(payloads[i])});
  }
  if (made.empty()) return ok_status();
  return manager.db->with([&](Database& db) { return db.save_sealed_fields(made); });
}

std::string unmarked_error(size_t count, std::string_view what, const std::string& error) {
  return fmt::format("{} sent {} could not be marked synced ({}); nothing is sent until they are",
                     count, what, error);
}

// Marks the rows an earlier cycle sent but could not mark. An error (the database still refuses)
// ends the cycle before it sends anything: what it would send first are those same rows.
Status settle_unmarked(const SyncManager& manager) {
  UnmarkedSends& unmarked = *manager.unmarked;
  std::lock_guard lock(unmarked.mutex);
  const bool had_any = !unmarked.activity_ids.empty() || !unmarked.ai_context_ids.empty();
  if (!unmarked.activity_ids.empty()) {
    auto marked = manager.db->with([&](Database& db) {
      return db.mark_activities_synced(unmarked.activity_ids, unmarked.activity_cloud_ids,
                                       manager.user_id);
    });
    if (!marked.ok())
      return Error{unmarked_error(unmarked.activity_ids.size(), "activities", marked.error())};
    unmarked.activity_ids.clear();
    unmarked.activity_cloud_ids.clear();
  }
  if (!unmarked.ai_context_ids.empty()) {
    auto marked =
        manager.db->with([&](Database& db) { return db.mark_ai_contexts_synced(unmarked.ai_context_ids); });
    if (!marked.ok())
      return Error{unmarked_error(unmarked.ai_context_ids.size(), "AI contexts", marked.error())};
    unmarked.ai_context_ids.clear();
  }
  if (had_any) drop_settled_sealed_fields(manager);
  return ok_status();
}

bool has_unmarked(const SyncManager& manager) {
  std::lock_guard lock(manager.unmarked->mutex);
  return !manager.unmarked->activity_ids.empty() || !manager.unmarked->ai_context_ids.empty();
}

// True when the error says that no complete reply came (no connection, a time limit): the next
// request of the cycle would go to the same silent server.
bool no_reply(const std::string& error) {
  return error.starts_with("error sending request") ||
         error.starts_with("error reading response body");
}

// A failed read sends nothing: zeros would tell the portal that no screenshots exist.
Status send_stats(const SyncManager& manager) {
  const std::string date = to_date_text(manager.clock->now_utc());
  const auto stats = manager.db->with([](Database& db) { return db.get_screenshot_stats(); });
  if (!stats.ok()) {
    const std::string failure =
        fmt::format("Screenshot stats not sent, reading them failed: {}", stats.error());
    console::err("⚠️ " + failure);
    return Error{failure};
  }
  return send_screenshot_stats(manager, *manager.api_key, date, *stats);
}

}  // namespace

Result<uint64_t> sync_activities(const SyncManager& manager) {
  auto rows = manager.db->with(
      [&](Database& db) { return db.get_unsynced_activities(kActivityBatch, manager.user_id); });
  if (!rows.ok()) return std::move(rows).take_error();
  if (rows->empty()) return uint64_t{0};
  console::out(fmt::format("📤 Syncing {} activities...", rows->size()));

  const Location location =
      manager.location->get(manager.geolocation_service, manager.location_limit, *manager.clock);

  std::vector<ActivityPayload> payloads;
  payloads.reserve(rows->size());
  for (const auto& row : *rows) {
    payloads.push_back(build_activity_payload(manager, row, location.city, location.country));
  }
  std::vector<SealedField> kept = kept_fields(manager, "activity");
  if (auto repeated = repeat_first_sends(manager, *rows, payloads, kept); !repeated.ok())
    return std::move(repeated).take_error();
  auto sealed = keep_sealed(
      manager, *rows, payloads, "activity", "activity", std::move(kept),
      [](ActivityPayload& p, FieldSealer& sealer, const std::string& id) -> Status {
        if (auto st = sealer.seal(id, "window_title", p.window_title); !st.ok()) return st;
        return sealer.seal(id, "url", p.url);
      },
      [](const Activity& row) { return std::to_string(row.id.value_or(0)); });
  if (!sealed.ok()) return std::move(sealed).take_error();
  if (rows->empty()) return uint64_t{0};

  Status uploaded;
  if (!manager.api_key) {
    console::out("⚠️ No API key, using legacy Supabase sync");
    uploaded = upsert_activities(manager.supabase, payloads);
  } else {
    uploaded = post_portal_sync(manager, *manager.api_key,
                                std::span<const ActivityPayload>(payloads), std::nullopt);
  }
  if (!uploaded.ok()) return std::move(uploaded).take_error();

  std::vector<int64_t> ids;
  std::vector<std::string> cloud_ids;
  ids.reserve(rows->size());
  cloud_ids.reserve(rows->size());
  for (const auto& row : *rows) {
    auto cloud_id = random_uuid_v4();
    if (!cloud_id.ok()) return std::move(cloud_id).take_error();
    ids.push_back(row.id.value_or(0));
    cloud_ids.push_back(std::move(cloud_id).value());
  }
  auto marked = manager.db->with(
      [&](Database& db) { return db.mark_activities_synced(ids, cloud_ids, manager.user_id); });
  if (!marked.ok()) {
    std::lock_guard lock(manager.unmarked->mutex);
    manager.unmarked->activity_ids = std::move(ids);
    manager.unmarked->activity_cloud_ids = std::move(cloud_ids);
    return Error{unmarked_error(manager.unmarked->activity_ids.size(), "activities", marked.error())};
  }
  drop_settled_sealed_fields(manager);
  return static_cast<uint64_t>(rows->size());
}

Result<uint64_t> sync_ai_contexts(const SyncManager& manager) {
  auto rows =
      manager.db->with([&](Database& db) { return db.get_unsynced_ai_contexts(manager.user_id); });
  if (!rows.ok()) return std::move(rows).take_error();
  if (rows->empty()) return uint64_t{0};
  console::out(fmt::format("📤 Syncing {} AI contexts...", rows->size()));

  auto payloads = build_ai_context_payloads(*rows, manager);
  auto sealed = keep_sealed(
      manager, *rows, payloads, "AI context", "ai_context",
      manager.encryption_key ? kept_fields(manager, "ai_context") : std::vector<SealedField>{},
      [](AIContextPayload& p, FieldSealer& sealer, const std::string& id) -> Status {
        if (auto st = sealer.seal(id, "detected_task", p.detected_task); !st.ok()) return st;
        return sealer.seal(id, "extracted_text", p.extracted_text);
      },
      [](const UnsyncedAiContext& row) { return row.id; });
  if (!sealed.ok()) return std::move(sealed).take_error();
  if (rows->empty()) return uint64_t{0};

  Status uploaded;
  if (!manager.api_key) {
    console::out("⚠️ No API key, using legacy Supabase sync");
    uploaded = upsert_ai_contexts(manager.supabase, payloads);
  } else {
    uploaded = post_portal_sync(manager, *manager.api_key, std::nullopt,
                                std::span<const AIContextPayload>(payloads));
  }
  if (!uploaded.ok()) return std::move(uploaded).take_error();

  std::vector<std::string> ids;
  ids.reserve(rows->size());
  for (const auto& row : *rows) ids.push_back(row.id);
  auto marked = manager.db->with([&](Database& db) { return db.mark_ai_contexts_synced(ids); });
  if (!marked.ok()) {
    std::lock_guard lock(manager.unmarked->mutex);
    manager.unmarked->ai_context_ids = std::move(ids);
    return Error{unmarked_error(manager.unmarked->ai_context_ids.size(), "AI contexts",
                                marked.error())};
  }
  drop_settled_sealed_fields(manager);
  console::out(fmt::format("✅ Synced {} AI contexts to cloud", rows->size()));
  return static_cast<uint64_t>(rows->size());
}

namespace {

// One cycle; the caller holds the cycle lock.
SyncReport run_cycle(const SyncManager& manager) {
  SyncReport report;
  auto failed = [&report](std::string error) {
    if (!report.first_error) report.first_error = std::move(error);
  };
  if (auto settled = settle_unmarked(manager); !settled.ok()) {
    console::err(fmt::format("⚠️ Sync stopped: {}", settled.error()));
    failed(settled.error());
    return report;
  }
  bool silent = false;
  if (auto synced = sync_activities(manager); synced.ok()) {
    report.counts.activities = *synced;
  } else if (has_unmarked(manager)) {
    console::err(fmt::format("⚠️ Sync stopped: {}", synced.error()));
    failed(synced.error());
    return report;
  } else {
    console::err(fmt::format("⚠️ Activity sync failed (continuing with AI contexts): {}",
                             synced.error()));
    silent = no_reply(synced.error());
    failed(synced.error());
  }
  if (silent) {
    console::err("⚠️ AI context sync skipped: the server did not answer");
    return report;
  }
  if (auto synced = sync_ai_contexts(manager); synced.ok()) {
    report.counts.ai_contexts = *synced;
  } else if (has_unmarked(manager)) {
    console::err(fmt::format("⚠️ Sync stopped: {}", synced.error()));
    failed(synced.error());
    return report;
  } else {
    console::err(fmt::format("⚠️ AI context sync failed: {}", synced.error()));
    silent = no_reply(synced.error());
    failed(synced.error());
  }
  if (manager.api_key && !silent) {
    if (auto sent = send_stats(manager); !sent.ok()) report.stats_error = sent.error();
  }
  return report;
}

}  // namespace

SyncCounts sync_once(const SyncManager& manager) {
  std::lock_guard one_cycle_at_a_time(cycle_mutex());
  return run_cycle(manager).counts;
}

std::optional<SyncReport> try_sync_once(const SyncManager& manager) {
  std::unique_lock one_cycle_at_a_time(cycle_mutex(), std::try_to_lock);
  if (!one_cycle_at_a_time.owns_lock()) return std::nullopt;
  return run_cycle(manager);
}

}  // namespace zarno
