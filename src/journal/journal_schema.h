// The journal's tables and their history. The schema version lives in the file's
// `PRAGMA user_version`: version N means the first N entries of MIGRATIONS have run. A change of
// schema is a new entry at the end, never an edit of an old one, so every older file can be
// brought forward step by step. Pure data and one function over a connection; any thread that
// owns the connection.
//
// Times are whole microseconds since 1970-01-01 UTC (the bridge's clock resolution); every row
// carries the account it belongs to, so one file serves several accounts and client IDs.
#pragma once

#include <cstdint>
#include <vector>

#include "host/clock.h"
#include "journal/sqlite_db.h"

namespace quillon::journal {

extern const std::vector<const char*> MIGRATIONS;

// The version this program writes: the number of migrations.
std::int64_t schema_version();

// Brings the connection's file to schema_version() in one transaction. Throws NewerSchema when
// the file's version is above it (written by a newer program), SqliteError otherwise.
class NewerSchema : public std::runtime_error {
 public:
  NewerSchema(std::int64_t found, std::int64_t known);
  std::int64_t found;
};
// `now` is recorded as the file's creation time when it had no schema yet. `migrations` is
// MIGRATIONS but for tests of a later step.
void migrate(Db& db, UtcMicros now, const std::vector<const char*>& migrations = MIGRATIONS);

}  // namespace quillon::journal
