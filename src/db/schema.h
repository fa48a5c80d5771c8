// The statements that create and migrate the schema of zarno.db, in the order they run.
#pragma once

#include <span>
#include <string_view>

namespace zarno::db {

struct SchemaStep {
  std::string_view sql;
  // An ALTER TABLE ... ADD COLUMN: a refusal as "duplicate column name" means the column is
  // already there and is not a failure.
  bool adds_column = false;
  // When set, a query whose first column is non-zero when the step has work to do; otherwise the
  // step is skipped. A write statement takes the write lock even when it changes nothing, so a
  // start beside another process's open write transaction would wait on it for no change.
  std::string_view only_when = {};
};

// Every step of the create-and-migrate sequence, in order.
std::span<const SchemaStep> schema_steps();

}  // namespace zarno::db
