#include "journal/journal_open.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "journal/journal_path.h"
#include "journal/journal_schema.h"

namespace quillon::journal {
namespace {

std::string two(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02u", v % 100);
  return buf;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Creates the file with mode 0600 before SQLite sees it: SQLite would create it with the process
// umask (often world-readable), and gives its -wal and -shm files the main file's mode.
void create_private_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);  // EEXIST: it is there already, as it should be
}

// Why a file is unusable, or an empty text when the error is not the file's fault.
struct Fault {
  std::string sentence;
  bool move_aside = true;
};

Fault classify(const std::string& path, const std::exception& e) {
  if (const auto* newer = dynamic_cast<const NewerSchema*>(&e)) {
    return {"Journal " + path + " cannot be used: " + newer->what(), true};
  }
  if (const auto* sql = dynamic_cast<const SqliteError*>(&e)) {
    switch (sql->code()) {
      case SQLITE_NOTADB:
        return {"Journal " + path + " is not a database", true};
      case SQLITE_CORRUPT:
        return {"Journal " + path + " is damaged (" + sql->what() + ")", true};
      case SQLITE_BUSY:
      case SQLITE_LOCKED:
        return {"Journal " + path + " is locked by another process (" + sql->what() +
                    "); no journal this run",
                false};
      default:
        break;
    }
  }
  // Anything else is the machine's state, not the file's (a full disk, a folder or file that
  // cannot be written, an I/O error): the file may be sound and is left as it is.
  return {"Journal " + path + " cannot be opened: " + e.what() + "; no journal this run", false};
}

class IntegrityFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The last process that had the file open closed it as the journal does at its end: the
// marker of a clean close is set (schema 4 on) and, checked apart before the file is opened, no
// -wal file was left beside it (see the header).
bool closed_cleanly(Db& db, std::int64_t version) {
  // Before schema 4 no bridge recorded its clean close: an older bridge's file (or a new one) is
  // checked once.
  if (version < 4) return false;
  return db.query_int("SELECT count(*) FROM journal_info WHERE closed_cleanly != 0") > 0;
}

std::unique_ptr<Db> open_and_prepare(const std::string& path, const Clock& clock) {
  create_private_file(path);
  // Looked for before this process opens the file, which makes one of its own.
  const bool wal_left = exists(path + "-wal");
  auto db = std::make_unique<Db>(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                           SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW);
  db->set_busy_timeout(BUSY_TIMEOUT_MS);
  // Checked before anything is written, so that a damaged or foreign file is moved aside exactly
  // as it was found.
  const std::int64_t version = db->query_int("PRAGMA user_version");
  if (version > schema_version()) throw NewerSchema(version, schema_version());
  if (wal_left || !closed_cleanly(*db, version)) {
    const std::string integrity = db->query_text("PRAGMA quick_check(1)");
    if (integrity != "ok") throw IntegrityFailure(integrity);
  }
  // Full commits: a fill that the host was told about must survive a power cut too, and the
  // writer thread keeps the fsync off every trading path.
  db->exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL");
  if (db->query_text("PRAGMA journal_mode") != "wal") {
    throw SqliteError(SQLITE_CANTOPEN, "WAL mode is not available for this file");
  }
  migrate(*db, clock.utc_now());
  return db;
}

// Renames `path` and its companions to a free name with `suffix`; returns the new main name.
std::string move_aside(const std::string& path, const std::string& suffix) {
  std::string target = path + ".broken-" + suffix;
  for (int n = 1; exists(target) || exists(target + "-wal"); ++n) {
    target = path + ".broken-" + suffix + "-" + std::to_string(n);
  }
  if (::rename(path.c_str(), target.c_str()) != 0) {
    throw std::runtime_error("cannot move it aside to " + target + ": " + std::strerror(errno));
  }
  for (const char* companion : {"-wal", "-shm", "-journal"}) {
    const std::string from = path + companion;
    if (exists(from)) ::rename(from.c_str(), (target + companion).c_str());
  }
  return target;
}

}  // namespace

std::string aside_suffix(UtcMicros now) {
  using namespace std::chrono;
  const auto day = floor<days>(now);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> hms{floor<seconds>(now - day)};
  return std::to_string(static_cast<int>(ymd.year())) + two(unsigned(ymd.month())) +
         two(unsigned(ymd.day())) + "T" + two(unsigned(hms.hours().count())) +
         two(unsigned(hms.minutes().count())) + two(unsigned(hms.seconds().count())) + "Z";
}

OpenedJournal open_journal(const std::string& path, const Clock& clock) {
  OpenedJournal result;
  try {
    make_private_parents(path);
  } catch (const JournalPathError& e) {
    result.problems.push_back(std::string(e.what()) + "; no journal this run");
    return result;
  }
  Fault fault;
  try {
    result.db = open_and_prepare(path, clock);
    return result;
  } catch (const IntegrityFailure& e) {
    fault = {"Journal " + path + " failed its integrity check (" + e.what() + ")", true};
  } catch (const std::exception& e) {
    fault = classify(path, e);
  }
  // Nothing to move when the file never came to be (a directory we cannot write, say).
  if (!fault.move_aside || !exists(path)) {
    result.problems.push_back(fault.sentence);
    return result;
  }
  try {
    result.moved_to = move_aside(path, aside_suffix(clock.utc_now()));
  } catch (const std::exception& e) {
    result.problems.push_back(fault.sentence + " and " + e.what() + "; no journal this run");
    return result;
  }
  try {
    result.db = open_and_prepare(path, clock);
    result.problems.push_back(fault.sentence + ": moved aside to " + result.moved_to +
                              "; a new journal was started");
  } catch (const std::exception& e) {
    result.problems.push_back(fault.sentence + ": moved aside to " + result.moved_to +
                              "; a new journal could not be started either (" + e.what() +
                              "); no journal this run");
  }
  return result;
}

bool has_wal_companions(const std::string& path) {
  return exists(path + "-wal") || exists(path + "-shm");
}

void leave_as_found(const std::string& path, bool had_companions) {
  if (had_companions || !has_wal_companions(path)) return;
  try {
    Db db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW);
    db.exec("PRAGMA query_only = 1");
    db.query_int("SELECT count(*) FROM sqlite_schema");  // joins the WAL, as the close needs
  } catch (const SqliteError&) {  // not ours to write: the files stay, the report stands
  }
}

std::unique_ptr<Db> open_journal_read_only(const std::string& path) {
  if (!exists(path)) throw std::runtime_error("No journal at " + path);
  std::unique_ptr<Db> db;
  try {
    db = std::make_unique<Db>(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    db->set_busy_timeout(BUSY_TIMEOUT_MS);
    const std::int64_t version = db->query_int("PRAGMA user_version");
    if (version > schema_version()) throw NewerSchema(version, schema_version());
    if (version < 1) throw std::runtime_error("it holds no journal tables");
  } catch (const SqliteError& e) {
    if (e.code() == SQLITE_NOTADB)
      throw std::runtime_error("Journal " + path + " is not a database");
    throw std::runtime_error("Journal " + path + " cannot be read: " + e.what());
  } catch (const std::exception& e) {
    throw std::runtime_error("Journal " + path + " cannot be read: " + e.what());
  }
  return db;
}

}  // namespace quillon::journal
