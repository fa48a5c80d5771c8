// One transaction around a loop of row updates that must keep the updates made before a failure.
#pragma once

#include <sqlite3.h>

#include <utility>

#include "db/statement.h"

namespace zarno::db {

// Runs `body` (returning Status) between BEGIN and COMMIT and commits whatever it did before it
// returned, failure or not. When SQLite has already rolled the transaction back (a full disk, an
// I/O error) nothing is committed; when COMMIT fails the transaction is rolled back, so the
// connection is never left inside an open transaction. Returns the body's error, else the
// commit's.
template <typename Body>
Status run_committing(sqlite3* connection, Body&& body) {
  if (auto begun = execute(connection, "BEGIN"); !begun) return begun;
  Status result = std::forward<Body>(body)();
  if (sqlite3_get_autocommit(connection) != 0) return result;
  Status committed = execute(connection, "COMMIT");
  if (!committed) {
    (void)execute(connection, "ROLLBACK");
    if (result) return committed;
  }
  return result;
}

}  // namespace zarno::db
