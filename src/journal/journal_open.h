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
//
// The integrity check (PRAGMA quick_check) reads the whole file, half a second at five years of
// trading, so it runs only when the file may have been left damaged: when a -wal file lies
// beside it (a process ended without closing it: a crash, a kill, a power cut; or another bridge
// has it open, which costs a check and misses nothing), or when no bridge has ever closed it
// cleanly (a file of an older bridge, one made or restored by a tool, a new one). A clean close
// (Journal's destructor) checkpoints the WAL, removes the -wal file and sets the marker. What a
// clean close does not vouch for is a change made later from outside the bridge (a tool writing
// to the file, a disk that corrupts it at rest): the read or write that meets such a page fails
// with SQLite's error, told as any failed read or write of the journal is.
OpenedJournal open_journal(const std::string& path, const Clock& clock);

// Opens an existing journal for reading only: nothing is created, migrated or written. Throws
// std::runtime_error with a sentence for a missing file, a file that is not a journal, or one of
// a newer schema.
std::unique_ptr<Db> open_journal_read_only(const std::string& path);

// A read-only connection to a journal in WAL mode makes the -wal and -shm files when they are not
// there, and cannot remove them when it closes: a reader that finds the folder without them
// (`had_companions` false, looked at before it opened) calls this after closing, so that the
// folder is left as it was found. It opens the file for writing without writing anything (query
// only) and closes it: SQLite removes the two files when the closing connection is the file's
// last, which it finds out under its own locks, and leaves them to a bridge that has the file
// open. The WAL it may remove is the reader's own, empty one. Fails silently: a file the caller
// may not write keeps them.
void leave_as_found(const std::string& path, bool had_companions);
// True when the -wal or the -shm file of `path` exists.
bool has_wal_companions(const std::string& path);

// "20261216T152400Z".
std::string aside_suffix(UtcMicros now);

}  // namespace quillon::journal
