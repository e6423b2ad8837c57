// Opening the journal file for writing, and what happens when it is damaged. A file that is not a
// database, fails its integrity check or belongs to a newer schema is moved aside (renamed with a
// UTC timestamp suffix, together with its -wal and -shm files; never deleted) and a new journal
// is started in its place; each step is reported in the result so the bridge can tell the host.
// A fault of the machine is not damage: a file another bridge holds locked beyond the busy
// timeout, a full disk, a folder or file that cannot be written, an I/O error leave the file as
// it is, and the run goes without a journal. Main thread, at start-up (and the journal's writer
// thread when its file was lost, journal.h); no lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/clock.h"
#include "journal/sqlite_db.h"

namespace quillon::journal {

// How long a statement waits for another connection's lock before it fails with SQLITE_BUSY.
inline constexpr int BUSY_TIMEOUT_MS = 5000;

struct OpenedJournal {
  // nullptr: no journal could be had; the bridge goes on without one.
  std::unique_ptr<Db> db;
  // One sentence per fault met, for a status "error" line and a diagnostic each; empty when the
  // file opened cleanly.
  std::vector<std::string> problems;
  // Where a damaged file was moved; empty when nothing was moved.
  std::string moved_to;
};

// Opens (creating it with mode 0600 and its directories with 0700 when missing), sets WAL, the
// busy timeout and full synchronous commits, checks integrity and brings the schema forward.
OpenedJournal open_journal(const std::string& path, const Clock& clock);

// Opens an existing journal for reading only: nothing is created, migrated or written. Throws
// std::runtime_error with a sentence for a missing file, a file that is not a journal, or one of
// a newer schema.
std::unique_ptr<Db> open_journal_read_only(const std::string& path);

// "20261216T152400Z".
std::string aside_suffix(UtcMicros now);

}  // namespace quillon::journal
