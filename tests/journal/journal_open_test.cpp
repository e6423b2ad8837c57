#include "journal/journal_open.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "journal/journal_path.h"
#include "journal/journal_schema.h"
#include "scratch_folder.h"

namespace quillon::journal {
namespace {

namespace fs = std::filesystem;
using testing_support::ScratchFolder;

// The lambda holds its own copy of the map, so the lookup stays valid after the argument is gone.
// A name that is not in the map gives nullopt, which keeps an unset variable distinct from one
// that is set but empty.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](std::string_view name) -> std::optional<std::string> {
    const auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// Keeps only the nine permission bits. A path that cannot be examined gives 0, so a missing file
// fails the comparison with 0600 or 0700 instead of passing unnoticed.
unsigned mode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777u) : 0u;
}

// Reads raw bytes and appends them by length, because a database file contains zero bytes that
// would end a C string early. A file that cannot be opened reads as empty.
std::string read_all(const std::string& path) {
  std::string text;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

// 2026-12-16 15:24:00 UTC.
const FakeClock kClock(UtcMicros{std::chrono::seconds{1797434640}});

// An explicit setting wins over the environment and is taken as written, and the word off gives no
// path at all. Without a setting, an absolute XDG_STATE_HOME comes before HOME, and only the HOME
// form adds .local/state.
TEST(JournalPath, SettingThenXdgStateHomeThenHome) {
  struct Case {
    std::optional<std::string> setting;
    std::map<std::string, std::string> env;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"off", {{"HOME", "/home/a"}}, std::nullopt},
      {"/data/j.sqlite", {{"XDG_STATE_HOME", "/s"}}, "/data/j.sqlite"},
      {"Off", {}, "Off"},  // only the exact word turns it off
      {std::nullopt, {{"XDG_STATE_HOME", "/s"}, {"HOME", "/home/a"}}, "/s/quillon/journal.sqlite"},
      {std::nullopt, {{"HOME", "/home/a"}}, "/home/a/.local/state/quillon/journal.sqlite"},
      // The XDG rule: a relative or empty XDG_STATE_HOME is ignored.
      {std::nullopt,
       {{"XDG_STATE_HOME", "rel"}, {"HOME", "/home/a"}},
       "/home/a/.local/state/quillon/journal.sqlite"},
      {std::nullopt,
       {{"XDG_STATE_HOME", ""}, {"HOME", "/home/a"}},
       "/home/a/.local/state/quillon/journal.sqlite"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_journal_path(c.setting, env_of(c.env)), c.expected)
        << c.setting.value_or("(absent)");
  }
  // With no setting and no absolute folder to build on, the resolver throws. Returning nullopt
  // instead would look the same as a journal turned off on purpose.
  for (const auto& env : {std::map<std::string, std::string>{},
                          std::map<std::string, std::string>{{"HOME", "relative"}}}) {
    EXPECT_THROW(resolve_journal_path(std::nullopt, env_of(env)), JournalPathError);
  }
}

TEST(JournalOpen, NewJournalIsPrivateInWalModeAtTheCurrentSchema) {
  ScratchFolder dir;
  const std::string path = dir.file("state/quillon/journal.sqlite");
  OpenedJournal opened = open_journal(path, kClock);
  ASSERT_NE(opened.db, nullptr);
  EXPECT_TRUE(opened.problems.empty());
  EXPECT_EQ(mode_of(dir.file("state")), 0700u);
  EXPECT_EQ(mode_of(dir.file("state/quillon")), 0700u);
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(path + "-wal"), 0600u);
  EXPECT_EQ(opened.db->query_text("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(opened.db->query_int("PRAGMA user_version"), schema_version());
  EXPECT_EQ(opened.db->query_int("SELECT count(*) FROM sqlite_schema WHERE type = 'table'"), 8);
  EXPECT_EQ(opened.db->query_int("SELECT created_us FROM journal_info"),
            kClock.utc_now().time_since_epoch().count());

  // A row survives closing and opening again; the schema is not run twice.
  opened.db->exec("INSERT INTO refusals VALUES ('DU1', 1, 'line', 'why')");
  opened.db.reset();
  OpenedJournal again = open_journal(path, kClock);
  ASSERT_NE(again.db, nullptr);
  EXPECT_TRUE(again.problems.empty());
  EXPECT_EQ(again.db->query_int("SELECT count(*) FROM journal_info"), 1);  // not started again
  EXPECT_EQ(again.db->query_int("SELECT count(*) FROM refusals"), 1);
}

// user_version records how many steps of the list a file has taken, so migrate runs only those
// after it. Steps may therefore be appended but not reordered or edited once files carry them.
TEST(JournalOpen, OlderSchemaIsBroughtForwardStepByStepKeepingItsRows) {
  ScratchFolder dir;
  const std::string path = dir.file("journal.sqlite");
  Db db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  migrate(db, kClock.utc_now());
  db.exec("INSERT INTO refusals VALUES ('DU1', 1, 'line', 'why')");
  // A later version adds a column; the file at version 1 takes only the new step.
  std::vector<const char*> later = MIGRATIONS;
  later.push_back("ALTER TABLE refusals ADD COLUMN strategy TEXT NOT NULL DEFAULT ''");
  // The list is one step longer than the file's version, so only the ALTER TABLE runs. The
  // refusals row and the single journal_info row checked below show that the earlier step was not
  // repeated.
  migrate(db, kClock.utc_now(), later);
  EXPECT_EQ(db.query_int("PRAGMA user_version"), schema_version() + 1);
  EXPECT_EQ(db.query_text("SELECT line || '/' || strategy || '/' FROM refusals"), "line//");
  EXPECT_EQ(db.query_int("SELECT count(*) FROM journal_info"), 1);
  // This program's own list finds the file newer than itself and changes nothing.
  EXPECT_THROW(migrate(db, kClock.utc_now()), NewerSchema);
  EXPECT_EQ(db.query_int("PRAGMA user_version"), schema_version() + 1);
}

TEST(JournalOpen, AFileOfTheFirstSchemaGainsTheIndexesAndKeepsItsRows) {
  ScratchFolder dir;
  const std::string path = dir.file("journal.sqlite");
  {
    Db db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    db.exec(MIGRATIONS[0]);
    db.exec("INSERT INTO journal_info VALUES (5)");
    db.exec(
        "INSERT INTO orders_sent (account, client_id, order_id, perm_id, symbol, "
        "contract_month, order_type, side, qty, role, bracket_id, sent_us) VALUES ('DU1', 1, "
        "1001, 77, 'MNQ', '202603', 'MKT', 'BUY', 2, 'entry', 1001, 9)");
    db.exec("PRAGMA user_version = 1");
  }
  OpenedJournal opened = open_journal(path, kClock);
  ASSERT_NE(opened.db, nullptr);
  EXPECT_TRUE(opened.problems.empty());
  EXPECT_EQ(opened.db->query_int("PRAGMA user_version"), schema_version());
  EXPECT_EQ(opened.db->query_int("SELECT created_us FROM journal_info"), 5);
  EXPECT_EQ(opened.db->query_int("SELECT perm_id FROM orders_sent WHERE bracket_id = 1001"), 77);
  EXPECT_EQ(opened.db->query_int("SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND "
                                 "name = 'orders_by_bracket'"),
            1);
  // The file is still one a read-only report takes.
  opened.db.reset();
  EXPECT_NO_THROW(open_journal_read_only(path));
}

struct FaultCase {
  const char* name;
  void (*make)(const std::string& path);
  std::string problem;  // the sentence before ": moved aside to"; empty: SQLite's own words
};

// "(schema version N+1, this one knows N)" for a file one version ahead of this program.
std::string newer_versions() {
  return "(schema version " + std::to_string(schema_version() + 1) + ", this one knows " +
         std::to_string(schema_version()) + ")";
}

// The text lacks the header that starts a SQLite file, so it is rejected as no database. Opening
// the stream truncates, so this also replaces an existing file, which later steps rely on.
void write_garbage(const std::string& path) {
  std::ofstream(path, std::ios::binary) << std::string(5000, 'x') << "not a database";
}

// Sets only the version number and creates no tables. The version alone must be enough for the
// file to be refused.
void write_newer_schema(const std::string& path) {
  Db db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  db.exec(("PRAGMA user_version = " + std::to_string(schema_version() + 1)).c_str());
}

// A real journal whose table pages are overwritten in the middle: the header still reads, the
// b-tree does not.
void overwrite_pages(const std::string& path) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(4096 * 3);
  const std::string junk(4096 * 4, '\x5a');
  f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

void write_damaged(const std::string& path) {
  {
    Db db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    db.exec(MIGRATIONS[0]);
    db.exec("PRAGMA user_version = 1");
    Transaction t(db);
    for (int i = 0; i < 200; ++i) {
      Statement s(db, "INSERT INTO refusals VALUES ('DU1', ?1, ?2, 'why')");
      s.bind(1, std::int64_t{i}).bind(2, std::string(300, 'a')).run();
    }
    t.commit();
  }
  overwrite_pages(path);
}

// A journal of the current schema that a bridge closed cleanly once, then left by a process that
// ended without closing it (its -wal file stays beside it), with pages overwritten meanwhile.
void write_damaged_after_a_crash(const std::string& path) {
  {
    OpenedJournal opened = open_journal(path, kClock);
    Transaction t(*opened.db);
    for (int i = 0; i < 200; ++i) {
      Statement s(*opened.db, "INSERT INTO refusals VALUES ('DU1', ?1, ?2, 'why')");
      s.bind(1, std::int64_t{i}).bind(2, std::string(300, 'a')).run();
    }
    t.commit();
    opened.db->exec("UPDATE journal_info SET closed_cleanly = 1");
  }
  ASSERT_FALSE(fs::exists(path + "-wal"));
  overwrite_pages(path);
  std::ofstream(path + "-wal", std::ios::binary);
}

TEST(JournalOpen, UnusableFileIsMovedAsideNeverDeletedAndANewJournalStarts) {
  const FaultCase cases[] = {
      {"garbage", write_garbage, "is not a database"},
      {"newer", write_newer_schema,
       "cannot be used: it was written by a newer quillon " + newer_versions()},
      {"damaged", write_damaged, ""},  // SQLite's own words for the damage
      {"damaged after a crash", write_damaged_after_a_crash, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    const std::string path = dir.file("journal.sqlite");
    c.make(path);
    const std::string before = read_all(path);

    OpenedJournal opened = open_journal(path, kClock);
    ASSERT_NE(opened.db, nullptr);
    const std::string aside = path + ".broken-20261216T152400Z";
    EXPECT_EQ(opened.moved_to, aside);
    EXPECT_TRUE(read_all(aside) == before);  // kept as it was (no dump of binary)
    ASSERT_EQ(opened.problems.size(), 1u);
    const std::string tail = ": moved aside to " + aside + "; a new journal was started";
    if (!c.problem.empty()) {
      EXPECT_EQ(opened.problems[0], "Journal " + path + " " + c.problem + tail);
    } else {
      EXPECT_EQ(opened.problems[0].rfind("Journal " + path + " ", 0), 0u) << opened.problems[0];
      EXPECT_NE(opened.problems[0].find(tail), std::string::npos) << opened.problems[0];
    }
    EXPECT_EQ(opened.db->query_int("PRAGMA user_version"), schema_version());
    EXPECT_EQ(opened.db->query_int("SELECT count(*) FROM refusals"), 0);

    // A second fault in the same second does not overwrite the first file moved aside.
    opened.db.reset();
    write_garbage(path);
    fs::remove(path + "-wal");
    fs::remove(path + "-shm");
    OpenedJournal second = open_journal(path, kClock);
    EXPECT_EQ(second.moved_to, aside + "-1");
    EXPECT_TRUE(read_all(aside) == before);
  }
}

// A regular file stands where a directory is needed, so creating the folder fails even for root.
TEST(JournalOpen, NoPlaceForTheFileMeansNoJournalAndOneSentence) {
  ScratchFolder dir;
  std::ofstream(dir.file("plain-file")) << "x";
  const std::string path = dir.file("plain-file/quillon/journal.sqlite");
  OpenedJournal opened = open_journal(path, kClock);
  EXPECT_EQ(opened.db, nullptr);
  ASSERT_EQ(opened.problems.size(), 1u);
  EXPECT_EQ(opened.problems[0], "Cannot create the journal directory " + dir.file("plain-file") +
                                    "/quillon: Not a directory; no journal this run");
}

TEST(JournalOpen, UnwritableDirectoryMeansNoJournal) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any directory";
  ScratchFolder dir;
  fs::create_directory(dir.file("locked"));
  // The folder can be listed and entered, but no file can be created in it.
  fs::permissions(dir.file("locked"), fs::perms::owner_read | fs::perms::owner_exec);
  OpenedJournal opened = open_journal(dir.file("locked/journal.sqlite"), kClock);
  EXPECT_EQ(opened.db, nullptr);
  ASSERT_EQ(opened.problems.size(), 1u);
  // Only the start is compared, since the reason after the colon may vary.
  EXPECT_EQ(opened.problems[0].rfind(
                "Journal " + dir.file("locked/journal.sqlite") + " cannot be opened: ", 0),
            0u)
      << opened.problems[0];
}

// A disk that is full, stood in for by a file-size limit (no write may grow any file; SIGXFSZ
// ignored meanwhile, as the bridge's writes then fail instead of ending the process): works as a
// normal user and as root.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &_before);
    _handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = _before;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &_before);
    std::signal(SIGXFSZ, _handler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit _before{};
  void (*_handler)(int) = SIG_DFL;
};

std::vector<std::string> names_in(const ScratchFolder& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A sound journal that cannot be written (a full disk, a locked file) or whose folder cannot be
// written is in no way damaged: it is never moved aside, only this run goes without it.
TEST(JournalOpen, AFaultIsNotDamageAndNeverMovesASoundJournalAside) {
  ScratchFolder dir;
  const std::string path = dir.file("journal.sqlite");
  {
    OpenedJournal made = open_journal(path, kClock);
    ASSERT_NE(made.db, nullptr);
    made.db->exec("INSERT INTO refusals VALUES ('DU1', 1, 'line', 'why')");
  }
  const std::string before = read_all(path);
  const std::vector<std::string> names = names_in(dir);
  ASSERT_EQ(names, std::vector<std::string>{"journal.sqlite"});
  {
    FileSizeLimit full(0);
    OpenedJournal opened = open_journal(path, kClock);
    EXPECT_EQ(opened.moved_to, "");
    for (const auto& p : opened.problems) EXPECT_EQ(p.find("moved aside"), std::string::npos) << p;
  }
  EXPECT_TRUE(read_all(path) == before);
  EXPECT_EQ(names_in(dir).front(), "journal.sqlite");
  for (const auto& name : names_in(dir)) EXPECT_EQ(name.find("broken"), std::string::npos) << name;

  // Another connection holds the file locked for the whole of the open.
  Db other(path, SQLITE_OPEN_READWRITE);
  other.exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE");
  {
    OpenedJournal opened = open_journal(path, kClock);
    EXPECT_EQ(opened.db, nullptr);
    EXPECT_EQ(opened.moved_to, "");
  }
}

TEST(JournalOpen, AReadOnlyFolderNeverMovesASoundJournalAside) {
  // Root writes into any folder whatever its mode; the file-size limit above stands in for a
  // journal that cannot be written then.
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores the folder's permissions";
  ScratchFolder dir;
  const std::string path = dir.file("journal.sqlite");
  ASSERT_NE(open_journal(path, kClock).db, nullptr);
  const std::string before = read_all(path);
  fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
  OpenedJournal opened = open_journal(path, kClock);
  fs::permissions(dir.path, fs::perms::owner_all);
  EXPECT_EQ(opened.moved_to, "");
  ASSERT_EQ(opened.problems.size(), 1u);
  EXPECT_EQ(opened.problems[0].find("move"), std::string::npos) << opened.problems[0];
  EXPECT_TRUE(read_all(path) == before);
}

TEST(JournalOpen, ReadOnlyOpenNeverCreatesOrMigrates) {
  ScratchFolder dir;
  const std::string path = dir.file("journal.sqlite");
  try {
    open_journal_read_only(path);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "No journal at " + path);
  }
  EXPECT_FALSE(fs::exists(path));

  write_newer_schema(path);
  try {
    open_journal_read_only(path);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Journal " + path +
                                         " cannot be read: it was written by a newer quillon " +
                                         newer_versions());
  }
  write_garbage(path);
  EXPECT_THROW(open_journal_read_only(path), std::runtime_error);
  EXPECT_EQ(read_all(path).substr(0, 4), "xxxx");  // untouched
}

}  // namespace
}  // namespace quillon::journal
