#include "sync/sync_cycle.h"

#include <fmt/format.h>

#include <mutex>
#include <span>
#include <vector>

#include "db/database.h"
#include "encryption/field_encryption.h"
#include "supabase/supabase_client.h"
#include "supabase/supabase_upserts.h"
#include "sync/payload_builders.h"
#include "sync/portal_sync.h"
#include "util/console.h"
#include "util/uuid.h"

namespace zarno {
namespace {

constexpr int32_t kActivityBatch = 1000;

std::mutex& cycle_mutex() {
  static std::mutex m;
  return m;
}

// Replaces a present, non-empty field by its encrypted form; a failure keeps the plain text.
void encrypt_in_place(std::optional<std::string>& field, const std::string& key) {
  if (!field || field->empty()) return;
  if (auto sealed = encrypt_field(*field, key); sealed.ok()) *field = std::move(sealed).value();
}

void encrypt_in_place(std::string& field, const std::string& key) {
  if (field.empty()) return;
  if (auto sealed = encrypt_field(field, key); sealed.ok()) field = std::move(sealed).value();
}

// A failed read sends nothing: zeros would tell the portal that no screenshots exist.
void send_stats(const SyncManager& manager) {
  const std::string date = to_date_text(manager.clock->now_utc());
  const auto stats = manager.db->with([](Database& db) { return db.get_screenshot_stats(); });
  if (!stats.ok()) {
    console::err(
        fmt::format("⚠️ Screenshot stats not sent, reading them failed: {}", stats.error()));
    return;
  }
  send_screenshot_stats(manager, *manager.api_key, date, *stats);
}

}  // namespace

Result<uint64_t> sync_activities(const SyncManager& manager) {
  auto rows = manager.db->with(
      [&](Database& db) { return db.get_unsynced_activities(kActivityBatch, manager.user_id); });
  if (!rows.ok()) return std::move(rows).take_error();
  if (rows->empty()) return uint64_t{0};
  console::out(fmt::format("📤 Syncing {} activities...", rows->size()));

  const Location location =
      manager.location->get(manager.geolocation_url, manager.location_limit, *manager.clock);

  std::vector<ActivityPayload> payloads;
  payloads.reserve(rows->size());
  for (const auto& row : *rows) {
    payloads.push_back(build_activity_payload(manager, row, location.city, location.country));
  }
  if (manager.encryption_key) {
    for (auto& p : payloads) {
      encrypt_in_place(p.window_title, *manager.encryption_key);
      encrypt_in_place(p.url, *manager.encryption_key);
    }
  }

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
  if (!marked.ok()) return std::move(marked).take_error();
  return static_cast<uint64_t>(rows->size());
}

Result<uint64_t> sync_ai_contexts(const SyncManager& manager) {
  auto rows =
      manager.db->with([&](Database& db) { return db.get_unsynced_ai_contexts(manager.user_id); });
  if (!rows.ok()) return std::move(rows).take_error();
  if (rows->empty()) return uint64_t{0};
  console::out(fmt::format("📤 Syncing {} AI contexts...", rows->size()));

  auto payloads = build_ai_context_payloads(*rows, manager);
  if (manager.encryption_key) {
    for (auto& p : payloads) {
      encrypt_in_place(p.detected_task, *manager.encryption_key);
      encrypt_in_place(p.extracted_text, *manager.encryption_key);
    }
  }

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
  if (!marked.ok()) return std::move(marked).take_error();
  console::out(fmt::format("✅ Synced {} AI contexts to cloud", rows->size()));
  return static_cast<uint64_t>(rows->size());
}

SyncCounts sync_once(const SyncManager& manager) {
  std::lock_guard one_cycle_at_a_time(cycle_mutex());
  SyncCounts counts;
  if (auto synced = sync_activities(manager); synced.ok()) {
    counts.activities = *synced;
  } else {
    console::err(
        fmt::format("⚠️ Activity sync failed (continuing with AI contexts): {}", synced.error()));
  }
  if (auto synced = sync_ai_contexts(manager); synced.ok()) {
    counts.ai_contexts = *synced;
  } else {
    console::err(fmt::format("⚠️ AI context sync failed: {}", synced.error()));
  }
  if (manager.api_key) send_stats(manager);
  return counts;
}

}  // namespace zarno
