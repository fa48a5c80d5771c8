// The database under a lock held by another process, a full disk and a killed writer: clear
// errors, nothing lost, a file that stays sound; a damaged file or another file's journal is
// refused and left as it is.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "db/database.h"
#include "fixtures/damaged_files.h"
#include "fixtures/temp_database.h"

namespace zarno {
namespace {

using namespace std::chrono;
using testing::activity;
using testing::SqliteProbe;
using testing::TempDatabase;

TEST(DatabaseFaults, ExclusiveLockOfAnotherConnectionFailsAfterTheBusyTimeout) {
  TempDatabase t;
  ASSERT_TRUE(t.db.insert_activity(activity("before")));
  SqliteProbe other(t.path);
  other.exec("BEGIN EXCLUSIVE");
  const auto start = steady_clock::now();
  auto id = t.db.insert_activity(activity("during"));
  const auto waited = steady_clock::now() - start;
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), "database is locked");
  EXPECT_GE(waited, milliseconds(4900));
  EXPECT_LT(waited, seconds(15));
  other.exec("COMMIT");

  ASSERT_TRUE(t.db.insert_activity(activity("after")));
  auto rows = t.db.get_recent_activities(-1);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ(other.value("SELECT group_concat(window_title, ',') FROM activities"), "before,after");
}

// A lock that keeps readers out too (BEGIN EXCLUSIVE on a file still in rollback mode, a WAL file
// held in exclusive locking mode) fails the open after the busy timeout; another process writing
// a WAL file keeps out only writers, so the open goes through at once.
TEST(DatabaseFaults, OpeningALockedFileFailsAfterTheBusyTimeout) {
  struct Case {
    const char* name;
    bool rollback_mode;
    const char* lock;
    bool opens;
  };
  const Case cases[] = {
      {"rollback journal, BEGIN EXCLUSIVE", true, "BEGIN EXCLUSIVE", false},
      {"WAL, exclusive locking mode", false, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE",
       false},
      {"WAL, BEGIN EXCLUSIVE", false, "BEGIN EXCLUSIVE", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    ASSERT_TRUE(Database::open(dir / "zarno.db"));
    if (c.rollback_mode) SqliteProbe(dir / "zarno.db").exec("PRAGMA journal_mode = DELETE");
    SqliteProbe other(dir / "zarno.db");
    other.exec(c.lock);
    const auto start = steady_clock::now();
    auto db = Database::open(dir / "zarno.db");
    if (c.opens) {
      EXPECT_TRUE(db) << db.error();
      EXPECT_LT(steady_clock::now() - start, seconds(2));
    } else {
      ASSERT_FALSE(db);
      EXPECT_EQ(db.error(), "database is locked");
      EXPECT_GE(steady_clock::now() - start, milliseconds(4900));
    }
    other.exec("COMMIT");
  }
  testing::TempDir dir;
  ASSERT_TRUE(Database::open(dir / "zarno.db"));
  SqliteProbe other(dir / "zarno.db");
  other.exec("BEGIN EXCLUSIVE");
  other.exec("COMMIT");
  EXPECT_TRUE(Database::open(dir / "zarno.db"));
}

// A mark loop kept from finishing by another process (a reader keeping the commit out of a file
// still in rollback mode; in WAL mode, which readers never block, a writer holding the write
// lock): the loop's transaction is rolled back, the error returned, nothing is marked, and the
// connection is not left inside a transaction that would swallow every later write.
TEST(DatabaseFaults, MarkLoopWhoseCommitIsRefusedLeavesNoOpenTransaction) {
  struct Case {
    const char* name;
    bool rollback_mode;
    const char* other_begins;
  };
  for (const Case& c : {Case{"rollback journal, a reader", true, "BEGIN"},
                        Case{"WAL, a writer", false, "BEGIN IMMEDIATE"}}) {
    SCOPED_TRACE(c.name);
    TempDatabase t;
    if (c.rollback_mode) {
      ASSERT_EQ(sqlite3_exec(t.db.raw_handle(), "PRAGMA journal_mode = DELETE", nullptr, nullptr,
                             nullptr),
                SQLITE_OK);
    }
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(t.db.insert_activity(activity()));
    SqliteProbe other(t.path);
    other.exec(c.other_begins);
    EXPECT_EQ(other.value("SELECT COUNT(*) FROM activities"), "3");  // holds its lock
    auto status = t.db.mark_activities_synced(std::vector<int64_t>{1, 2},
                                              std::vector<std::string>{"a", "b"});
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "database is locked");
    EXPECT_NE(sqlite3_get_autocommit(t.db.raw_handle()), 0);
    other.exec("COMMIT");

    ASSERT_TRUE(t.db.insert_activity(activity("later")));
    SqliteProbe probe(t.path);
    EXPECT_EQ(probe.value("SELECT COUNT(*) FROM activities"), "4");  // committed, visible outside
    EXPECT_EQ(probe.value("SELECT COUNT(*) FROM activities WHERE synced_to_cloud = 1"), "0");
  }
}

TEST(DatabaseFaults, FullDiskRefusesWritesAndLosesNothing) {
  TempDatabase t;
  for (int i = 0; i < 200; ++i)
    ASSERT_TRUE(t.db.insert_activity(activity(fmt::format("row {}", i))));
  sqlite3* raw = t.db.raw_handle();
  SqliteProbe probe(t.path);
  const std::string pages = probe.value("PRAGMA page_count");
  ASSERT_EQ(
      sqlite3_exec(raw, ("PRAGMA max_page_count = " + pages).c_str(), nullptr, nullptr, nullptr),
      SQLITE_OK);

  auto big = t.db.insert_activity(activity(std::string(64 * 1024, 'x')));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "database or disk is full");
  auto shot = t.db.insert_screenshot("2024-01-15T08:00:00+00:00",
                                     std::vector<uint8_t>(100 * 1024, 7), 1, "t", "a", false);
  ASSERT_FALSE(shot);
  EXPECT_EQ(shot.error(), "database or disk is full");

  // Long cloud ids grow the UNIQUE index until the file is full in the middle of the loop.
  ASSERT_EQ(
      sqlite3_exec(raw, ("PRAGMA max_page_count = " + std::to_string(std::stoi(pages) + 4)).c_str(),
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  std::vector<int64_t> ids;
  std::vector<std::string> clouds;
  for (int i = 1; i <= 200; ++i) {
    ids.push_back(i);
    clouds.push_back(fmt::format("{:0>400}", i));
  }
  auto marked = t.db.mark_activities_synced(ids, clouds);
  ASSERT_FALSE(marked);
  EXPECT_EQ(marked.error(), "database or disk is full");
  EXPECT_NE(sqlite3_get_autocommit(raw), 0);
  // What was marked is a prefix of the list, committed; the rest is untouched.
  const auto synced =
      probe.column("SELECT id FROM activities WHERE synced_to_cloud = 1 ORDER BY id");
  for (size_t i = 0; i < synced.size(); ++i) EXPECT_EQ(synced[i], std::to_string(i + 1));
  EXPECT_GT(synced.size(), 0u);
  EXPECT_LT(synced.size(), ids.size());

  auto rows = t.db.get_recent_activities(-1);
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(rows->size(), 200u);
  EXPECT_EQ(probe.value("PRAGMA integrity_check"), "ok");

  ASSERT_EQ(sqlite3_exec(raw, "PRAGMA max_page_count = 1073741823", nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_TRUE(t.db.insert_activity(activity(std::string(64 * 1024, 'x'))));
  EXPECT_TRUE(t.db.mark_activities_synced(ids, clouds));
}

// A writer killed with SIGKILL in the middle of mark loops leaves a sound file in which each loop
// happened entirely or not at all.
TEST(DatabaseFaults, WriterKilledDuringMarkLoopsLeavesASoundFile) {
  TempDatabase t;
  constexpr int kRows = 2000;
  for (int i = 0; i < kRows; ++i) ASSERT_TRUE(t.db.insert_activity(activity()));
  std::vector<int64_t> ids;
  for (int i = 1; i <= kRows; ++i) ids.push_back(i);

  for (int delay_ms : {0, 7, 23}) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      auto db = Database::open(t.path);
      if (!db) _exit(2);
      for (int generation = 0;; ++generation) {
        std::vector<std::string> clouds;
        for (int i = 1; i <= kRows; ++i) clouds.push_back(fmt::format("g{}-{}", generation, i));
        if (!db->mark_activities_synced(ids, clouds)) _exit(3);
        if (generation == 0 && write(ready[1], "r", 1) != 1) _exit(4);
      }
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the child never finished a first loop";
    close(ready[0]);
    std::this_thread::sleep_for(milliseconds(delay_ms));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << "child ended by itself: " << WEXITSTATUS(wstatus);

    // The killed writer's log is this file's: the next open takes it.
    ASSERT_TRUE(Database::open(t.path));
    SqliteProbe probe(t.path);
    EXPECT_EQ(probe.value("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(probe.value("SELECT COUNT(*) FROM activities WHERE synced_to_cloud = 1"),
              std::to_string(kRows));
    EXPECT_EQ(probe
                  .column("SELECT DISTINCT substr(cloud_id, 1, instr(cloud_id, '-')) FROM "
                          "activities")
                  .size(),
              1u);
  }
  ASSERT_TRUE(t.db.insert_activity(activity("after")));
}

// A file still in rollback mode (as before the program kept its files in WAL mode) of `rows`
// activities titled "{word} {n}", written in `transactions` transactions (each one moves the
// file's change counter on by one).
void seed(const std::filesystem::path& path, const std::string& word, int rows, int transactions) {
  ASSERT_TRUE(Database::open(path).ok());
  SqliteProbe probe(path);
  probe.exec("PRAGMA journal_mode = DELETE");
  for (int t = 0; t < transactions; ++t) {
    const int from = t * rows / transactions, to = (t + 1) * rows / transactions;
    probe.exec(fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT {} UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
        "INSERT INTO activities (timestamp, app_name, window_title, duration_seconds) SELECT "
        "'2024-01-15T08:00:00+00:00', 'code', '{} ' || i || ' ' || printf('%.200c', '.'), 5 FROM n",
        from + 1, to, word));
  }
}

// The refused file opens with the damage named, and neither it nor its journal changed by a byte.
TEST(DatabaseFaults, ADamagedFileOrAnotherFilesJournalIsRefusedAndLeftAsItIs) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& db, const testing::TempDir& dir)> damage;
    std::string error;
  };
  const Case cases[] = {
      {"a page overwritten",
       [](const std::filesystem::path& db, const testing::TempDir&) {
         testing::overwrite_page(db, 100);
       },
       "the database file is damaged: "},
      // A database restored from a backup beside the journal the crashed file left.
      {"another file's hot journal",
       [](const std::filesystem::path& db, const testing::TempDir& dir) {
         seed(dir / "other.db", "theirs", 3000, 40);
         ASSERT_NE(testing::change_counter(dir / "other.db"), testing::change_counter(db));
         testing::write_hot_journal(db.string() + "-journal",
                                    testing::file_bytes(dir / "other.db"));
       },
       "the database file is damaged: zarno.db-journal is a journal of another database file "
       "(its change counter does not lead to the file's); both files are left as they are"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto path = dir / "zarno.db";
    seed(path, "ours", 3000, 1);
    c.damage(path, dir);
    if (HasFatalFailure()) return;
    const std::string file = testing::file_bytes(path);
    const std::string journal = testing::file_bytes(path.string() + "-journal");

    auto db = Database::open(path);
    ASSERT_FALSE(db);
    EXPECT_TRUE(db.error().starts_with(c.error)) << db.error();
    // What to do about another file's journal, with where it is.
    if (!journal.empty()) {
      EXPECT_TRUE(db.error().ends_with("(move " + path.string() +
                                       "-journal elsewhere to open the database without it)"))
          << db.error();
    }
    EXPECT_EQ(testing::file_bytes(path), file);
    EXPECT_EQ(testing::file_bytes(path.string() + "-journal"), journal);
  }
}

// The file's own journal, left by a write that a crash cut short, is still rolled back: the file
// opens as it was before that write, and then becomes a WAL file.
TEST(DatabaseFaults, TheFilesOwnHotJournalIsRolledBack) {
  testing::TempDir dir;
  const auto path = dir / "zarno.db";
  seed(path, "ours", 3000, 1);
  const std::string before = testing::file_bytes(path);
  {
    SqliteProbe probe(path);
    probe.exec("UPDATE activities SET window_title = 'half written' WHERE id % 2 = 0");
  }
  testing::write_hot_journal(path.string() + "-journal", before);

  auto db = Database::open(path);
  ASSERT_TRUE(db) << db.error();
  EXPECT_FALSE(std::filesystem::exists(path.string() + "-journal"));
  SqliteProbe probe(path);
  EXPECT_EQ(probe.value("SELECT COUNT(*) FROM activities WHERE window_title LIKE 'ours %'"),
            "3000");
  EXPECT_EQ(probe.value("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(probe.value("PRAGMA journal_mode"), "wal");
}

}  // namespace
}  // namespace zarno
