// One transaction around a loop of row updates that must keep the updates made before a failure.
#pragma once

#include <sqlite3.h>

#include <cstddef>

#include "db/statement.h"

namespace zarno::db {

// Runs step(0) ... step(count - 1) (each returning Status) until one fails, inside one
// transaction, and commits the steps done before the failure. When SQLite has rolled the
// transaction back by itself (a full disk, an I/O error), those steps are run again one by one,
// each committing on its own, so they stay done as they would have without the transaction. When
// COMMIT fails the transaction is rolled back, so the connection is never left inside an open
// transaction. Returns the failing step's error, else the commit's.
template <typename Step>
Status run_mark_loop(StatementCache& statements, size_t count, Step&& step) {
  if (count == 0) return {};
  sqlite3* connection = statements.connection();
  if (auto begun = statements.execute("BEGIN"); !begun) return begun;
  Status failure;
  size_t done = 0;
  for (; done < count; ++done) {
    failure = step(done);
    if (!failure) break;
  }
  if (sqlite3_get_autocommit(connection) != 0) {
    for (size_t i = 0; i < done; ++i) {
      if (auto again = step(i); !again) return again;
    }
    return failure;
  }
  Status committed = statements.execute("COMMIT");
  if (!committed) {
    (void)statements.execute("ROLLBACK");
    if (failure) return committed;
  }
  return failure;
}

}  // namespace zarno::db
