#include "sync/sync_cycle.h"

#include <fmt/format.h>

#include <mutex>
#include <optional>
#include <span>
#include <string>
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

// Replaces a present, non-empty field by its encrypted form. A field that cannot be encrypted is
// an error: it never goes out in plain text while a key is set.
Status encrypt_in_place(std::optional<std::string>& field, const std::string& key) {
  if (!field || field->empty()) return ok_status();
  auto sealed = encrypt_field(*field, key);
  if (!sealed.ok()) return std::move(sealed).take_error();
  *field = std::move(sealed).value();
  return ok_status();
}

Status encrypt_in_place(std::string& field, const std::string& key) {
  if (field.empty()) return ok_status();
  auto sealed = encrypt_field(field, key);
  if (!sealed.ok()) return std::move(sealed).take_error();
  field = std::move(sealed).value();
  return ok_status();
}

// With a key: encrypts every payload's private fields and keeps only the rows (and payloads)
// whose fields all sealed; a row left out stays unsynced and is printed. Without a key: nothing.
template <typename Row, typename Payload, typename Encrypt, typename IdText>
void keep_sealed(const SyncManager& manager, std::vector<Row>& rows, std::vector<Payload>& payloads,
                 std::string_view what, Encrypt encrypt, IdText id_text) {
  if (!manager.encryption_key) return;
  std::vector<Row> kept_rows;
  std::vector<Payload> kept_payloads;
  for (size_t i = 0; i < payloads.size(); ++i) {
    if (auto sealed = encrypt(payloads[i], *manager.encryption_key); !sealed.ok()) {
      console::err(fmt::format("⚠️ Encryption failed, {} {} stays unsynced: {}", what,
                               id_text(rows[i]), sealed.error()));
      continue;
    }
    kept_rows.push_back(std::move(rows[i]));
    kept_payloads.push_back(std::move(payloads[i]));
  }
  rows = std::move(kept_rows);
  payloads = std::move(kept_payloads);
}

// True when the error says that no complete reply came (no connection, a time limit): the next
// request of the cycle would go to the same silent server.
bool no_reply(const std::string& error) {
  return error.starts_with("error sending request") ||
         error.starts_with("error reading response body");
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
  keep_sealed(
      manager, *rows, payloads, "activity",
      [](ActivityPayload& p, const std::string& key) -> Status {
        if (auto st = encrypt_in_place(p.window_title, key); !st.ok()) return st;
        return encrypt_in_place(p.url, key);
      },
      [](const Activity& row) { return std::to_string(row.id.value_or(0)); });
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
  keep_sealed(
      manager, *rows, payloads, "AI context",
      [](AIContextPayload& p, const std::string& key) -> Status {
        if (auto st = encrypt_in_place(p.detected_task, key); !st.ok()) return st;
        return encrypt_in_place(p.extracted_text, key);
      },
      [](const UnsyncedAiContext& row) { return row.id; });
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
  if (!marked.ok()) return std::move(marked).take_error();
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
  bool silent = false;
  if (auto synced = sync_activities(manager); synced.ok()) {
    report.counts.activities = *synced;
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
  } else {
    console::err(fmt::format("⚠️ AI context sync failed: {}", synced.error()));
    silent = no_reply(synced.error());
    failed(synced.error());
  }
  if (manager.api_key && !silent) send_stats(manager);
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
