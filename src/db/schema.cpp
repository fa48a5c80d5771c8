#include "db/schema.h"

namespace zarno::db {
namespace {

constexpr SchemaStep kSteps[] = {
    {R"sql(CREATE TABLE IF NOT EXISTS activities (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp TEXT NOT NULL,
    app_name TEXT NOT NULL,
    window_title TEXT,
    url TEXT,
    file_path TEXT,
    duration_seconds INTEGER NOT NULL DEFAULT 0,
    is_active BOOLEAN NOT NULL DEFAULT 1,
    is_meeting BOOLEAN NOT NULL DEFAULT 0,
    meeting_platform TEXT,
    category TEXT,
    project_name TEXT,
    -- Cloud sync metadata (for future use)
    synced_to_cloud BOOLEAN NOT NULL DEFAULT 0,
    last_synced_at TEXT,
    cloud_id TEXT UNIQUE,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
))sql"},
    {"ALTER TABLE activities ADD COLUMN is_meeting BOOLEAN NOT NULL DEFAULT 0", true},
    {"ALTER TABLE activities ADD COLUMN meeting_platform TEXT", true},
    {"ALTER TABLE activities ADD COLUMN focus_duration_seconds INTEGER", true},
    {R"sql(CREATE TABLE IF NOT EXISTS daily_summaries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    date TEXT UNIQUE NOT NULL,
    summary_text TEXT NOT NULL,
    metrics TEXT, -- JSON: {productive_hours, meetings, focus_score, etc}
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    synced_to_cloud BOOLEAN NOT NULL DEFAULT 0,
    last_synced_at TEXT,
    cloud_id TEXT UNIQUE
))sql"},
    {R"sql(CREATE TABLE IF NOT EXISTS sync_queue (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    table_name TEXT NOT NULL,
    record_id INTEGER NOT NULL,
    operation TEXT NOT NULL, -- 'insert', 'update', 'delete'
    retry_count INTEGER NOT NULL DEFAULT 0,
    last_error TEXT,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    UNIQUE(table_name, record_id, operation)
))sql"},
    {R"sql(CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
))sql"},
    {R"sql(CREATE TABLE IF NOT EXISTS screenshots (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp TEXT NOT NULL,
    compressed_image BLOB NOT NULL,
    image_hash TEXT NOT NULL,
    file_size_bytes INTEGER NOT NULL,
    window_title TEXT,
    app_name TEXT,
    is_duplicate BOOLEAN NOT NULL DEFAULT 0,
    sent_to_ai BOOLEAN NOT NULL DEFAULT 0,
    ai_context_id TEXT,
    synced_to_cloud BOOLEAN NOT NULL DEFAULT 0,
    last_synced_at TEXT,
    cloud_id TEXT UNIQUE,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
))sql"},
    {"ALTER TABLE screenshots ADD COLUMN deleted_at TEXT", true},
    {R"sql(CREATE TABLE IF NOT EXISTS ai_contexts (
    id TEXT PRIMARY KEY,
    screenshot_ids TEXT NOT NULL,
    detected_task TEXT,
    category TEXT,
    extracted_text TEXT,
    topics TEXT,
    projects TEXT,
    sentiment TEXT,
    confidence_score REAL,
    ai_model TEXT DEFAULT 'gemini-flash',
    processing_time_ms INTEGER,
    token_count INTEGER,
    cost_usd REAL,
    period_start TEXT NOT NULL,
    period_end TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    synced_to_cloud BOOLEAN NOT NULL DEFAULT 0,
    last_synced_at TEXT,
    cloud_id TEXT UNIQUE
))sql"},
    {"CREATE INDEX IF NOT EXISTS idx_activities_timestamp ON activities(timestamp DESC)"},
    {"CREATE INDEX IF NOT EXISTS idx_activities_date ON activities(date(timestamp))"},
    {"CREATE INDEX IF NOT EXISTS idx_activities_sync ON activities(synced_to_cloud) "
     "WHERE synced_to_cloud = 0"},
    {"CREATE INDEX IF NOT EXISTS idx_summaries_date ON daily_summaries(date DESC)"},
    {"CREATE INDEX IF NOT EXISTS idx_summaries_sync ON daily_summaries(synced_to_cloud) "
     "WHERE synced_to_cloud = 0"},
    {"CREATE INDEX IF NOT EXISTS idx_screenshots_timestamp ON screenshots(timestamp)"},
    {"CREATE INDEX IF NOT EXISTS idx_screenshots_sent_to_ai ON screenshots(sent_to_ai)"},
    {"CREATE INDEX IF NOT EXISTS idx_screenshots_hash ON screenshots(image_hash)"},
    {"CREATE INDEX IF NOT EXISTS idx_ai_contexts_timestamp ON ai_contexts(period_start)"},
    {"CREATE INDEX IF NOT EXISTS idx_ai_contexts_synced ON ai_contexts(synced_to_cloud)"},
    // Serves the category look-up of the tracking loop, which otherwise scans every activity.
    {"CREATE INDEX IF NOT EXISTS idx_activities_app_category ON activities(LOWER(app_name)) "
     "WHERE category IS NOT NULL"},
    // The user whose session recorded the row; NULL for rows from before owners were kept, which
    // go with the first user who syncs.
    {"ALTER TABLE activities ADD COLUMN owner_user_id TEXT", true},
    {"ALTER TABLE ai_contexts ADD COLUMN owner_user_id TEXT", true},
    // Serves setting a category on every row of one application (categorised or not).
    {"CREATE INDEX IF NOT EXISTS idx_activities_app_name_lower ON activities(LOWER(app_name))"},
    // Serves the AI panel's newest-first list, which otherwise scans and sorts every context.
    {"CREATE INDEX IF NOT EXISTS idx_ai_contexts_created_at ON ai_contexts(created_at DESC)"},
    // Serve the screenshot counts and the newest-first list from the index alone: deleted_at is
    // stored after the image, so reading it from the table walks every image's pages.
    {"CREATE INDEX IF NOT EXISTS idx_screenshots_state ON screenshots(deleted_at, sent_to_ai, "
     "is_duplicate)"},
    {"CREATE INDEX IF NOT EXISTS idx_screenshots_live ON screenshots(deleted_at, timestamp)"},
    // The activity each running tracking task has open, rewritten at most every minute, so a
    // hard kill or a power loss loses no more than that. Never read by the sync: the next start
    // moves what is left here into activities.
    {R"sql(CREATE TABLE IF NOT EXISTS open_activities (
    slot TEXT PRIMARY KEY,
    timestamp TEXT NOT NULL,
    app_name TEXT NOT NULL,
    window_title TEXT,
    duration_seconds INTEGER NOT NULL DEFAULT 0,
    focus_duration_seconds INTEGER,
    is_active BOOLEAN NOT NULL DEFAULT 1,
    is_meeting BOOLEAN NOT NULL DEFAULT 0,
    meeting_platform TEXT,
    category TEXT,
    owner_user_id TEXT
))sql"},
    // The sealed (encrypted) form of a field of a row waiting for the sync, kept from the row's
    // first send until it is marked synced, so that a send repeated after a failure or a kill is
    // byte for byte the first one. `digest` ties it to the key and the clear text it seals.
    {R"sql(CREATE TABLE IF NOT EXISTS sealed_fields (
    kind TEXT NOT NULL,
    row_id TEXT NOT NULL,
    field TEXT NOT NULL,
    digest TEXT NOT NULL,
    sealed TEXT NOT NULL,
    PRIMARY KEY (kind, row_id, field)
))sql"},
    // Serves the AI-context counts of one user's rows (theirs and rows of no one) from the index
    // alone.
    {"CREATE INDEX IF NOT EXISTS idx_ai_contexts_sync_owner ON ai_contexts(synced_to_cloud, "
     "owner_user_id)"},
    // The activity counts kept by the database itself, per owner ('' for no owner, 'u' and the
    // user id otherwise) and synced flag, so the statistics never count the table. Filled once
    // from the rows when the table is new; the triggers keep it from then on.
    {R"sql(CREATE TABLE IF NOT EXISTS activity_counts (
    owner_key TEXT NOT NULL,
    synced INTEGER NOT NULL,
    n INTEGER NOT NULL,
    PRIMARY KEY (owner_key, synced)
))sql"},
    {"INSERT INTO activity_counts (owner_key, synced, n) SELECT COALESCE('u' || owner_user_id, "
     "''), synced_to_cloud != 0, COUNT(*) FROM activities WHERE NOT EXISTS (SELECT 1 FROM "
     "activity_counts) GROUP BY 1, 2",
     false,
     "SELECT NOT EXISTS (SELECT 1 FROM activity_counts) AND EXISTS (SELECT 1 FROM activities)"},
    {R"sql(CREATE TRIGGER IF NOT EXISTS activity_counts_insert AFTER INSERT ON activities BEGIN
  INSERT INTO activity_counts (owner_key, synced, n)
    VALUES (COALESCE('u' || NEW.owner_user_id, ''), NEW.synced_to_cloud != 0, 1)
    ON CONFLICT (owner_key, synced) DO UPDATE SET n = n + 1;
END)sql"},
    {R"sql(CREATE TRIGGER IF NOT EXISTS activity_counts_delete AFTER DELETE ON activities BEGIN
  UPDATE activity_counts SET n = n - 1
    WHERE owner_key = COALESCE('u' || OLD.owner_user_id, '') AND synced = (OLD.synced_to_cloud != 0);
END)sql"},
    {R"sql(CREATE TRIGGER IF NOT EXISTS activity_counts_update
AFTER UPDATE OF synced_to_cloud, owner_user_id ON activities
WHEN (OLD.synced_to_cloud != 0) IS NOT (NEW.synced_to_cloud != 0)
  OR OLD.owner_user_id IS NOT NEW.owner_user_id BEGIN
  UPDATE activity_counts SET n = n - 1
    WHERE owner_key = COALESCE('u' || OLD.owner_user_id, '') AND synced = (OLD.synced_to_cloud != 0);
  INSERT INTO activity_counts (owner_key, synced, n)
    VALUES (COALESCE('u' || NEW.owner_user_id, ''), NEW.synced_to_cloud != 0, 1)
    ON CONFLICT (owner_key, synced) DO UPDATE SET n = n + 1;
END)sql"},
    // The screenshot counts the same way, per state: deleted, sent to the AI, duplicate.
    {R"sql(CREATE TABLE IF NOT EXISTS screenshot_counts (
    deleted INTEGER NOT NULL,
    sent INTEGER NOT NULL,
    duplicate INTEGER NOT NULL,
    n INTEGER NOT NULL,
    PRIMARY KEY (deleted, sent, duplicate)
))sql"},
    {"INSERT INTO screenshot_counts (deleted, sent, duplicate, n) SELECT deleted_at IS NOT NULL, "
     "sent_to_ai != 0, is_duplicate != 0, COUNT(*) FROM screenshots INDEXED BY "
     "idx_screenshots_state WHERE NOT EXISTS (SELECT 1 FROM screenshot_counts) GROUP BY 1, 2, 3",
     false,
     "SELECT NOT EXISTS (SELECT 1 FROM screenshot_counts) AND EXISTS (SELECT 1 FROM screenshots)"},
    {R"sql(CREATE TRIGGER IF NOT EXISTS screenshot_counts_insert AFTER INSERT ON screenshots BEGIN
  INSERT INTO screenshot_counts (deleted, sent, duplicate, n)
    VALUES (NEW.deleted_at IS NOT NULL, NEW.sent_to_ai != 0, NEW.is_duplicate != 0, 1)
    ON CONFLICT (deleted, sent, duplicate) DO UPDATE SET n = n + 1;
END)sql"},
    {R"sql(CREATE TRIGGER IF NOT EXISTS screenshot_counts_delete AFTER DELETE ON screenshots BEGIN
  UPDATE screenshot_counts SET n = n - 1 WHERE deleted = (OLD.deleted_at IS NOT NULL)
    AND sent = (OLD.sent_to_ai != 0) AND duplicate = (OLD.is_duplicate != 0);
END)sql"},
    {R"sql(CREATE TRIGGER IF NOT EXISTS screenshot_counts_update
AFTER UPDATE OF deleted_at, sent_to_ai, is_duplicate ON screenshots
WHEN (OLD.deleted_at IS NULL) IS NOT (NEW.deleted_at IS NULL)
  OR (OLD.sent_to_ai != 0) IS NOT (NEW.sent_to_ai != 0)
  OR (OLD.is_duplicate != 0) IS NOT (NEW.is_duplicate != 0) BEGIN
  UPDATE screenshot_counts SET n = n - 1 WHERE deleted = (OLD.deleted_at IS NOT NULL)
    AND sent = (OLD.sent_to_ai != 0) AND duplicate = (OLD.is_duplicate != 0);
  INSERT INTO screenshot_counts (deleted, sent, duplicate, n)
    VALUES (NEW.deleted_at IS NOT NULL, NEW.sent_to_ai != 0, NEW.is_duplicate != 0, 1)
    ON CONFLICT (deleted, sent, duplicate) DO UPDATE SET n = n + 1;
END)sql"},
    // Serves the daily clean-up: it walks only the synchronised rows older than the cutoff.
    {"CREATE INDEX IF NOT EXISTS idx_activities_synced_timestamp ON activities(timestamp) "
     "WHERE synced_to_cloud = 1"},
};

}  // namespace

std::span<const SchemaStep> schema_steps() { return kSteps; }

}  // namespace zarno::db
