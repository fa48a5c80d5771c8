// Database: the one connection to the local SQLite file `zarno.db`, and every query the program
// runs. No other module speaks SQL.
//
// Threads: a Database is not thread-safe. AppState keeps it behind a blocking lock
// (SharedGuarded<Database>) and every operation runs while its caller holds that lock; no operation
// waits for the network.
//
// Failures: every operation returns its result or an error whose text is SQLite's own message
// for the failed call (for example "database is locked" after the 5000 ms busy timeout, "database
// or disk is full"), "Query returned no rows" where an operation says so, or a text naming the
// column index and the kind found for a stored value a record cannot hold. Callers embed the text
// in their own messages ("Failed to delete from local database: {}").
//
// Statements are bound, run and reset inside each call; every outside value is a bound parameter.
// The loops' settings (remembered_setting) and each application's category are answered from
// memory once read: this connection's own writes and reads keep them current (a rolled-back
// transaction forgets them), and a commit of another connection to the same file (a hand edit,
// another tool) makes them all be read again at their next ask (PRAGMA data_version).
// Each SQL text compiles once per connection: its prepared statement is kept for the next call
// (db::StatementCache). The file is kept in WAL mode with synchronous FULL (one sync of the log a
// commit; a commit that returned survives a power loss): its log zarno.db-wal and the log's index
// zarno.db-shm stand beside it while it is open, and a log left beside it is checked to belong to
// it before SQLite opens either (db/write_ahead_log.h). No statement commits more than one row
// change at once except the three mark operations, which run in one transaction that commits the
// rows marked before a failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/activity.h"
#include "db/records.h"
#include "db/statement.h"
#include "db/write_ahead_log.h"
#include "util/clock.h"
#include "util/result.h"

namespace zarno {

// Told, once per wait, what a statement is about to wait for when another process holds the file
// locked ("to open it", ...); the wait that follows lasts at most the busy timeout.
using LockWaitNotice = std::function<void(std::string_view what)>;

// An activity a tracking task closed, waiting to be stored: the task's checkpoint slot, the
// record and the user of the session that recorded it.
struct ClosedActivity {
  std::string slot;
  Activity activity;
  std::optional<std::string> owner;
};

// Whose rows a list, a figure or a change covers: the rows of this user (the session's) and the
// rows of nobody; nothing: the rows of nobody only. Rows another account's session recorded wait,
// untouched, for that account.
using RowViewer = std::optional<std::string_view>;

class Database {
 public:
  // Opens the file at `path` (creating it owner-only, 0600, when missing) read-write with a
  // 5000 ms busy timeout and `PRAGMA foreign_keys = ON`, then creates and migrates every table
  // and index. Running it again on an up-to-date file changes nothing. A file that is not a
  // database, a file or folder that cannot be written (a store would fail: a write is tried and
  // rolled back unless another process holds the write lock), a lock held past the timeout or a
  // migration that fails for any reason but an already present column give SQLite's message,
  // with the reason where it is known; tables created before the failing step stay. `clock` gives
  // the times the operations write and compare. `on_wait` hears when the file is locked by another
  // process before the schema is read.
  static Result<Database> open(const std::filesystem::path& path,
                               std::shared_ptr<Clock> clock = real_clock(),
                               const LockWaitNotice& on_wait = {});

  Database(Database&&) noexcept = default;
  Database& operator=(Database&&) noexcept = default;

  // --- activities ---

  // Stores fields 2 to 13 of `activity` (its id and sync fields are ignored; the row starts
  // unsynchronised) with `owner`, the user of the session that recorded it (none: unowned), and
  // returns the new row id. An application name whose full Unicode lower-case form contains one
  // of the known system process names is stored as "System"; the caller's record is unchanged.
  Result<int64_t> insert_activity(const Activity& activity,
                                  std::optional<std::string_view> owner = std::nullopt);

  // The category of the newest row (highest id) of `app_name` that has one, the names compared
  // with SQLite's ASCII-only LOWER; nothing when no row has one.
  Result<std::optional<std::string>> get_category_for_app(std::string_view app_name);

  // Newest start first; a negative limit means every row, 0 none.
  Result<std::vector<Activity>> get_recent_activities(int32_t limit, RowViewer viewer = {});
  // The same for the rows whose id is above `after_id`: what was recorded since a reader saw that id.
  Result<std::vector<Activity>> get_activities_after(int64_t after_id, int32_t limit,
                                                     RowViewer viewer = {});
  // Counts the changes to stored activities that are not new rows (category changes, deletions,
  // clean-ups) since this connection opened, so a reader of new rows knows when to read all again.
  // Marking rows synced is not counted: it changes nothing that a reader shows.
  uint64_t activity_edits() const { return activity_edits_; }
  // Every activity whose start lies on the UTC day `date` ("%Y-%m-%d"), oldest first. Any other
  // text matches nothing. Lists and changes below that take a viewer cover only its rows.
  Result<std::vector<Activity>> get_activities_for_date(std::string_view date,
                                                        RowViewer viewer = {});
  // Every activity whose start lies in [from, to) (whole seconds; a fraction of a bound is
  // dropped), newest start first: the rows of a day or week of the reader's own calendar, read
  // through the timestamp index.
  Result<std::vector<Activity>> get_activities_between(UtcTime from, UtcTime to,
                                                       RowViewer viewer = {});
  // The oldest rows not yet synchronised, oldest first; a negative limit means every row.
  // Only rows owned by `viewer` or by nobody: what that user's sync may send.
  Result<std::vector<Activity>> get_unsynced_activities(int32_t limit, RowViewer viewer = {});

  // Marks the n-th row id synced with the n-th cloud id and the current time (one time for all);
  // extra elements of the longer list are ignored, an id with no row is no error. The first
  // failing pair (a cloud id already used) ends it with its error; the pairs before stay marked.
  // With `owner`, a marked row that has no owner yet takes it, so a later re-send (a changed
  // category) stays with the account that received it.
  Status mark_activities_synced(std::span<const int64_t> ids,
                                std::span<const std::string> cloud_ids,
                                std::optional<std::string_view> owner = std::nullopt);

  // Sets `category` and clears the synced flag on every row of `app_name` (ASCII case ignored);
  // returns the number of rows changed.
  Result<int64_t> set_category_for_app(std::string_view app_name, std::string_view category,
                                       RowViewer viewer = {});

  // A long edit done in steps, each its own transaction, so the caller can let other work at the
  // database between them. `after_id`: the highest id a previous step went past (0 at first).
  struct EditStep {
    int64_t changed = 0;     // rows this step changed
    int64_t last_id = 0;     // where the next step starts
    bool done = false;       // nothing is left past last_id
  };
  // One step of set_category_for_app: at most `rows` rows of the application past `after_id`.
  Result<EditStep> set_category_step(std::string_view app_name, std::string_view category,
                                     RowViewer viewer, int64_t after_id, int64_t rows);
  // One step of delete_activities_by_pattern over the ids above `after_id` up to `after_id +
  // span`; the ids deleted are appended to `deleted`.
  Result<EditStep> delete_by_pattern_step(std::string_view pattern, RowViewer viewer,
                                          int64_t after_id, int64_t span,
                                          std::vector<int64_t>& deleted);
  // One step of delete_old_synced_activities: at most `rows` rows before `cutoff` (stored text).
  Result<EditStep> delete_old_synced_step(std::string_view cutoff, RowViewer viewer, int64_t rows);
  // The cutoff text of delete_old_synced_activities for `days`.
  Result<std::string> retention_cutoff_text(int64_t days) const;
  // Tells readers of new rows (activity_edits) that a stepped edit changed stored rows.
  void count_activity_edit() { ++activity_edits_; }

  // Deletes the rows whose window title matches the SQL LIKE `pattern` exactly as given ("%",
  // "_", ASCII case ignored, no escape; NULL titles never match); returns the ids of exactly the
  // rows it deleted, in ascending order.
  Result<std::vector<int64_t>> delete_activities_by_pattern(std::string_view pattern,
                                                           RowViewer viewer = {});
  // Deletes one row; returns 0 or 1 (0 too for another account's row).
  Result<int64_t> delete_activity(int64_t id, RowViewer viewer = {});
  // Deletes the synchronised rows that started before now minus `days` × 86,400 s (a negative
  // count reaches into the future, so it takes every synchronised row) and prints
  // "🧹 Cleaned up {} old activities (older than {} days)". A cutoff beyond the years 0001 to
  // 9999 fails with "Retention period out of range". Returns the count.
  Result<int64_t> delete_old_synced_activities(int64_t days, RowViewer viewer = {});

  // A text report of groups of two or more activities of the last 24 hours with equal start,
  // application and title (NULL titles group together), largest first, at most 20:
  // "No duplicates found in last 24 hours", or "Found {} duplicate groups:\n" and one line
  // "{}x - {} - {} ({})" per group (title "No title" when NULL) joined by line feeds.
  Result<std::string> find_duplicate_activities(RowViewer viewer = {});

  // --- the activity in progress ---

  // Keeps `activity` (fields as insert_activity stores them, with its owner) as the checkpoint of
  // the tracking task `slot`, replacing that task's earlier one.
  Status save_open_activity(std::string_view slot, const Activity& activity,
                            std::optional<std::string_view> owner = std::nullopt);
  // In one transaction: stores `activity` when there is one (as insert_activity does) and drops
  // the checkpoint of `slot`; returns the new row id, or nothing when no activity was given.
  Result<std::optional<int64_t>> close_open_activity(
      std::string_view slot, const std::optional<Activity>& activity,
      std::optional<std::string_view> owner = std::nullopt);
  // In one transaction: stores each row's activity (as insert_activity does, with its owner) and
  // drops the checkpoint of its slot, in list order; all rows are stored or none.
  Status store_closed_activities(std::span<const ClosedActivity> rows);
  // In one transaction: moves every checkpoint into activities as an unsynchronised row, and
  // returns how many there were. Run at start-up, before any tracking task. With none there is
  // no write; else a lock held by another process is waited out once, told to `on_wait`.
  Result<int64_t> fold_open_activities(const LockWaitNotice& on_wait = {});

  // --- screenshots ---

  // Stores one capture (duplicates too) with the hash as unsigned decimal text; returns the id.
  Result<int64_t> insert_screenshot(std::string_view timestamp,
                                    std::span<const uint8_t> compressed_image, uint64_t image_hash,
                                    std::string_view window_title, std::string_view app_name,
                                    bool is_duplicate);
  // Captures not soft-deleted, newest first; a negative limit means every row.
  Result<std::vector<ScreenshotInfo>> get_recent_screenshots(int32_t limit);
  // The newest 100 captures not soft-deleted taken on the UTC day `date` ("%Y-%m-%d"), its last
  // second included; any other text matches nothing.
  Result<std::vector<ScreenshotInfo>> get_screenshots_for_date(std::string_view date);
  // The image of one row, soft-deleted or not; "Query returned no rows" for an unknown id.
  Result<std::vector<uint8_t>> get_screenshot_image(int64_t id);
  // Captures neither sent to AI, nor duplicates, nor soft-deleted, oldest first. Only the first
  // `with_images` rows carry their image, the others an empty one, so a long batch costs no
  // image memory beyond what its caller sends.
  Result<std::vector<PendingScreenshot>> get_unsent_screenshots(
      int32_t limit, size_t with_images = std::numeric_limits<size_t>::max());
  // Marks each id as sent with `ai_context_id`, in list order; the first failure ends it with
  // its error and the ids before stay marked.
  Status mark_screenshots_sent_to_ai(std::span<const int64_t> ids, std::string_view ai_context_id);
  // Removes for good every capture taken before now minus `days` × 86,400 s (a negative count:
  // every capture); "Retention period out of range" for a cutoff beyond the years 0001 to 9999.
  Result<int64_t> delete_old_screenshots(int32_t days);
  // Marks the row deleted (the image stays) and prints "🗑️  Soft-deleted screenshot ID: {}";
  // returns 1, or 0 (and prints nothing) for an unknown id or a row deleted already, which keeps
  // the time of its first deletion.
  Result<int64_t> soft_delete_screenshot(int64_t id);
  // Removes every capture and prints "🗑️  Deleted {} screenshots from database".
  Result<int64_t> delete_all_screenshots();
  // Soft-deleted captures taken on the UTC day `date`; 0 for a text that is not a date.
  Result<int32_t> count_deleted_screenshots(std::string_view date);
  Result<ScreenshotStats> get_screenshot_stats();

  // --- AI contexts ---

  // Stores one analysis with `owner`, the user of the session that made it (none: unowned); an
  // id already present fails with SQLite's constraint message.
  Status insert_ai_context(const NewAiContext& context,
                           std::optional<std::string_view> owner = std::nullopt);
  // Newest `created_at` first.
  Result<std::vector<AiContextRecord>> get_recent_ai_contexts(int32_t limit,
                                                              RowViewer viewer = {});
  // At most 100 contexts whose period overlaps [start, end] (text comparison), latest start
  // first.
  Result<std::vector<AiContextRangeRecord>> get_ai_contexts_in_range(std::string_view start,
                                                                     std::string_view end,
                                                                     RowViewer viewer = {});
  // At most 100 contexts not yet synchronised, oldest period first.
  Result<std::vector<UnsyncedAiContext>> get_unsynced_ai_contexts();
  // The same, only contexts owned by `user_id` or by nobody.
  Result<std::vector<UnsyncedAiContext>> get_unsynced_ai_contexts(std::string_view user_id);
  // Marks exactly these ids synced with the current time (one time for all), in list order;
  // the first failure ends it and the ids before stay marked.
  Status mark_ai_contexts_synced(std::span<const std::string> ids);
  Result<AiContextCounts> get_ai_context_counts(RowViewer viewer = {});

  // --- sealed fields of rows waiting for the sync ---

  // Every kept sealed field of `kind`.
  Result<std::vector<SealedField>> get_sealed_fields(std::string_view kind);
  // Keeps these (replacing the ones with the same kind, row and field), in one transaction; the
  // ones before a failure stay kept.
  Status save_sealed_fields(std::span<const SealedField> fields);
  // Drops the kept fields of rows that are synced or gone.
  Status drop_settled_sealed_fields();

  // --- settings and statistics ---

  // The stored value, or nothing when the key has no row, read from the file.
  Result<std::optional<std::string>> get_setting(std::string_view key);
  // The same from memory: the value this connection last read, wrote or found missing, read
  // from the file only the first time. For the loops that ask every pass.
  Result<std::optional<std::string>> remembered_setting(std::string_view key);
  // Creates or replaces the row in one statement, stamping `updated_at` with the current time;
  // on failure the previous value stays.
  Status set_setting(std::string_view key, std::string_view value);
  // Stores every row as set_setting does, all in one transaction (one wait at most for another
  // process's lock, told to `on_wait`): all rows are stored or none.
  Status set_settings(std::span<const std::pair<std::string, std::string>> rows,
                      const LockWaitNotice& on_wait = {});
  // The activity counts cover the viewer's rows; the size is the whole file's.
  Result<DbStats> get_db_stats(RowViewer viewer = {});

  // Closes the connection; every later operation fails with "the database is closed".
  void close() {
    statements_->close();
    connection_.reset();
    remembered_->forget();
  }

  // The raw connection, for tests and diagnostics that need a pragma of this connection. The
  // caller holds the lock and leaves no statement of its own behind.
  sqlite3* raw_handle() const { return connection_.get(); }

 private:
  Database(std::unique_ptr<db::LogKeeper> log, db::Connection connection,
           std::shared_ptr<Clock> clock);

  // What this connection has read or written of the settings and of the applications'
  // categories. Kept on the heap: SQLite's rollback hook holds its address across moves.
  struct Remembered {
    std::unordered_map<std::string, std::optional<std::string>> settings;
    // By the application name in ASCII lower case, as the category query compares it.
    std::unordered_map<std::string, std::optional<std::string>> categories;
    // PRAGMA data_version as last read: it moves when another connection commits to the file.
    int64_t data_version = -1;
    void forget() {
      settings.clear();
      categories.clear();
    }
  };
  // Forgets what is remembered when another connection has committed since the last ask.
  Status forget_if_written_elsewhere();
  // An edit that may change which row answers a category: every category is read again.
  void activities_edited() {
    ++activity_edits_;
    remembered_->categories.clear();
  }

  // Runs `sql` once without waiting; when another process holds the file locked, tells `on_wait`
  // what waits and runs it again with the busy timeout. Without `on_wait`, just runs it.
  static Status execute_telling_wait(sqlite3* connection, std::string_view sql,
                                     std::string_view what, const LockWaitNotice& on_wait);
  // The statement of `sql`, prepared at its first use and kept for the next.
  Result<db::Statement> prepare(std::string_view sql) const;
  Result<int64_t> count(std::string_view sql) const;
  // A count whose ?1 is the viewer (db::visible_to(1)).
  Result<int64_t> count(std::string_view sql, RowViewer viewer) const;
  Result<int64_t> run_changes(db::Statement& stmt) const;
  std::string now_text() const;

  // Adds to `activity_edits_` when the statement's run changed rows.
  Result<int64_t> run_activity_edit(db::Statement& stmt);

  // Declared before the connection, whose commits call it, so it outlives the connection.
  std::unique_ptr<db::LogKeeper> log_;
  db::Connection connection_;
  // Declared after the connection, so its statements are finalised before the connection closes.
  std::unique_ptr<db::StatementCache> statements_;
  std::shared_ptr<Clock> clock_;
  uint64_t activity_edits_ = 0;
  std::unique_ptr<Remembered> remembered_;
};

// The setting keys in use.
namespace settings_keys {
inline constexpr const char* kIdleThresholdSeconds = "idle_threshold_seconds";
inline constexpr const char* kScreenshotsEnabled = "screenshots_enabled";
inline constexpr const char* kScreenshotIntervalSeconds = "screenshot_interval_seconds";
inline constexpr const char* kAiMinScreenshotsForAnalysis = "ai_min_screenshots_for_analysis";
inline constexpr const char* kAiBatchSize = "ai_batch_size";
inline constexpr const char* kAiCheckIntervalMinutes = "ai_check_interval_minutes";
}  // namespace settings_keys

// The smallest idle threshold that is stored or taken from the settings: below it every tracking
// pass would count as idle.
inline constexpr uint64_t kMinIdleThresholdSeconds = 60;

}  // namespace zarno
