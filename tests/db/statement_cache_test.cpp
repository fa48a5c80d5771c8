// The prepared statements a connection keeps: each text compiles once, and a kept statement
// behaves as a fresh one (reset, bindings cleared, nothing left running).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "db/statement.h"
#include "fixtures/temp_database.h"
#include "fixtures/temp_dir.h"

namespace zarno {
namespace {

using db::Statement;
using db::StatementCache;

// Statements of `connection` in existence, kept or handed out.
int live_statements(sqlite3* connection) {
  int n = 0;
  for (sqlite3_stmt* s = sqlite3_next_stmt(connection, nullptr); s != nullptr;
       s = sqlite3_next_stmt(connection, s))
    ++n;
  return n;
}

// A connection to a file with a table t of three rows.
sqlite3* open_table(const testing::TempDir& dir) {
  sqlite3* connection = nullptr;
  sqlite3_open((dir / "t.db").c_str(), &connection);
  EXPECT_TRUE(db::execute(connection, "CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)"));
  EXPECT_TRUE(db::execute(connection, "INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, NULL)"));
  return connection;
}

class StatementCacheTest : public ::testing::Test {
 protected:
  ~StatementCacheTest() override {
    cache.reset();
    sqlite3_close(connection);
  }

  testing::TempDir dir;
  sqlite3* connection = open_table(dir);
  std::unique_ptr<StatementCache> cache = std::make_unique<StatementCache>(connection, 3);
};

constexpr const char* kLookup = "SELECT v FROM t WHERE k = ?1";

TEST_F(StatementCacheTest, ATextCompilesOnceAndComesBackClean) {
  sqlite3_stmt* first = nullptr;
  {
    auto stmt = cache->prepare(kLookup);
    ASSERT_TRUE(stmt) << stmt.error();
    first = stmt->handle();
    stmt->bind_int64(1, 2);
    ASSERT_TRUE(stmt->step().value_or(false));
    EXPECT_EQ(stmt->text_column(0).value_or(""), "two");
    // Left on its row: a read still running until it is given back.
    EXPECT_NE(sqlite3_stmt_busy(first), 0);
  }
  EXPECT_EQ(sqlite3_stmt_busy(first), 0);
  EXPECT_EQ(cache->size(), 1u);
  auto again = cache->prepare(kLookup);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->handle(), first);
  // The binding of the last use is gone: ?1 is NULL, which matches no row.
  EXPECT_FALSE(again->step().value_or(true));
}

TEST_F(StatementCacheTest, TheSameTextInUseTwiceGetsTwoStatements) {
  auto outer = cache->prepare(kLookup);
  auto inner = cache->prepare(kLookup);
  ASSERT_TRUE(outer && inner);
  EXPECT_NE(outer->handle(), inner->handle());
  outer->bind_int64(1, 1);
  inner->bind_int64(1, 2);
  ASSERT_TRUE(outer->step().value_or(false));
  ASSERT_TRUE(inner->step().value_or(false));
  EXPECT_EQ(outer->text_column(0).value_or(""), "one");
  EXPECT_EQ(inner->text_column(0).value_or(""), "two");
  inner = Error{"given back"};
  outer = Error{"given back"};
  // One of the two is kept, the other finalised.
  EXPECT_EQ(cache->size(), 1u);
  EXPECT_EQ(live_statements(connection), 1);
}

TEST_F(StatementCacheTest, KeepsTheMostRecentlyUsedUpToItsCapacity) {
  const std::string texts[] = {"SELECT 1", "SELECT 2", "SELECT 3", "SELECT 4"};
  for (const auto& text : texts) ASSERT_TRUE(cache->execute(text));
  ASSERT_TRUE(cache->execute("SELECT 2"));  // used again: now the newest
  ASSERT_TRUE(cache->execute("SELECT 5"));
  EXPECT_EQ(cache->size(), 3u);
  EXPECT_EQ(live_statements(connection), 3);
  std::vector<std::string> kept;
  for (sqlite3_stmt* s = sqlite3_next_stmt(connection, nullptr); s != nullptr;
       s = sqlite3_next_stmt(connection, s))
    kept.emplace_back(sqlite3_sql(s));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"SELECT 2", "SELECT 4", "SELECT 5"}));
}

TEST_F(StatementCacheTest, AKeptStatementFollowsASchemaChange) {
  {
    auto stmt = cache->prepare("SELECT * FROM t WHERE k = 1");
    ASSERT_TRUE(stmt && stmt->step().value_or(false));
    EXPECT_EQ(sqlite3_column_count(stmt->handle()), 2);
  }
  ASSERT_TRUE(db::execute(connection, "ALTER TABLE t ADD COLUMN w INTEGER DEFAULT 7"));
  auto stmt = cache->prepare("SELECT * FROM t WHERE k = 1");
  ASSERT_TRUE(stmt && stmt->step().value_or(false));
  EXPECT_EQ(sqlite3_column_count(stmt->handle()), 3);
  EXPECT_EQ(stmt->int64_column(2).value_or(0), 7);
}

TEST_F(StatementCacheTest, ErrorsAndTextsItCannotKeep) {
  auto bad = cache->prepare("SELEC nothing");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "near \"SELEC\": syntax error");
  // A text with a second statement after the first: only the first runs, nothing is kept.
  ASSERT_TRUE(cache->execute("SELECT 1; SELECT 2"));
  // A failing step leaves the statement reusable.
  ASSERT_FALSE(cache->execute("INSERT INTO t VALUES (1, 'again')"));
  ASSERT_TRUE(cache->execute("SELECT 1"));
  EXPECT_EQ(cache->size(), 2u);
  EXPECT_EQ(sqlite3_get_autocommit(connection), 1);

  cache->close();
  EXPECT_EQ(live_statements(connection), 0);
  auto closed = cache->prepare(kLookup);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), "the database is closed");
}

TEST(DatabaseStatements, EveryOperationReusesItsStatementAndLeavesNoneRunning) {
  testing::TempDatabase t;
  Activity a;
  a.timestamp = "2024-01-15T08:00:00+00:00";
  a.app_name = "code";
  a.window_title = "main.cpp";
  a.duration_seconds = 5;
  const auto round = [&] {
    ASSERT_TRUE(t.db.insert_activity(a));
    ASSERT_TRUE(t.db.save_open_activity("slot", a));
    ASSERT_TRUE(t.db.close_open_activity("slot", a));
    ASSERT_TRUE(t.db.get_recent_activities(1));
    ASSERT_TRUE(t.db.get_db_stats());
    ASSERT_TRUE(t.db.set_setting("k", "v"));
  };
  round();
  const int after_first = live_statements(t.db.raw_handle());
  round();
  round();
  EXPECT_EQ(live_statements(t.db.raw_handle()), after_first);
  for (sqlite3_stmt* s = sqlite3_next_stmt(t.db.raw_handle(), nullptr); s != nullptr;
       s = sqlite3_next_stmt(t.db.raw_handle(), s))
    EXPECT_EQ(sqlite3_stmt_busy(s), 0) << sqlite3_sql(s);
  // Another connection can take the write lock at once: no read or write is left open.
  testing::SqliteProbe other(t.path);
  EXPECT_EQ(other.try_exec("BEGIN EXCLUSIVE"), "");
  other.exec("ROLLBACK");
  EXPECT_EQ(t.db.get_recent_activities(-1)->size(), 6u);
}

}  // namespace
}  // namespace zarno
