// One cycle of cloud synchronisation for one SyncManager: unsynced activities (at most 1000),
// then unsynced AI contexts (at most 100), of the manager's user or of nobody (rows another
// user's session recorded wait for that user), through the portal when the manager holds an API key
// and through the hosted backend otherwise; what was accepted is marked synced. With an API key
// the cycle then reports the screenshot counts of today (UTC) to the portal, unless reading them
// failed ("⚠️ Screenshot stats not sent, reading them failed: {}" on standard error). The
// location of the activities comes from the manager's LocationCache, looked up without any lock.
//
// Cycles of the whole process run one at a time: a background cycle that starts while another
// runs (the tasks of two logins) waits for it, and force_sync (try_sync_once) does not start one
// then, so no row is sent twice by overlapping cycles. Lock order: this cycle lock, then the
// hosted-backend client; the database lock is taken for single calls only, never while the
// client lock is held, and never across a network wait.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sync/sync_manager.h"
#include "util/result.h"

namespace zarno {

struct SyncCounts {
  uint64_t activities = 0;
  uint64_t ai_contexts = 0;

  bool operator==(const SyncCounts&) const = default;
};

// A cycle's counts, the text of its first failed step, if any, and why the screenshot counts
// were not reported, if they were not.
struct SyncReport {
  SyncCounts counts;
  std::optional<std::string> first_error;
  std::optional<std::string> stats_error;
};

// Never fails: a failed step prints "⚠️ Activity sync failed (continuing with AI contexts): {}"
// or "⚠️ AI context sync failed: {}" on standard error and counts 0.
// A step that got no reply at all (no connection, a time limit) ends the cycle there: the steps
// after it would wait on the same silent server ("⚠️ AI context sync skipped: the server did
// not answer"). With a key, a row whose private fields cannot be encrypted stays unsynced
// ("⚠️ Encryption failed, {activity|AI context} {id} stays unsynced: {}").
SyncCounts sync_once(const SyncManager& manager);

// As sync_once when no cycle is under way; nothing, at once, when one is (the caller does not
// queue behind its network waits).
std::optional<SyncReport> try_sync_once(const SyncManager& manager);

// The two steps, with the step's count of rows sent and marked, or its error text. Callers
// other than sync_once must hold no lock.
Result<uint64_t> sync_activities(const SyncManager& manager);
Result<uint64_t> sync_ai_contexts(const SyncManager& manager);

}  // namespace zarno
