// The journal's faults as the host sees them, through the real binary against the simulator: a
// sound journal on a full disk is not taken for a damaged one and the month is null, never 0.0,
// while there is no journal; a journal file lost under the running bridge is noticed, told once,
// and a new one started.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "faults/fault_rig.h"
#include "journal/journal.h"
#include "journal/journal_open.h"
#include "journal/scratch_folder.h"

namespace quillon::faults {
namespace {

using namespace std::chrono;
using testing_support::ScratchFolder;
namespace fs = std::filesystem;

std::vector<std::string> lines_with(const ChildProcess& bridge, const std::string& part) {
  std::vector<std::string> found;
  for (const auto& line : bridge.stdout_lines()) {
    if (contains(line, part)) found.push_back(line);
  }
  return found;
}

std::string read_all(const std::string& path) {
  std::string text;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
    std::fclose(f);
  }
  return text;
}

// A journal begun last month that holds a realized 5.0 of this month: the figure a bridge states
// from it is 5.0.
std::string journal_holding_five(const ScratchFolder& folder) {
  const std::string path = folder.file("journal.sqlite");
  const auto now = floor<microseconds>(system_clock::now());
  const year_month_day today{floor<days>(now)};
  const UtcMicros month_start{sys_days{today.year() / today.month() / 1}};
  FakeClock clock(month_start - hours(24));
  journal::OpenedJournal opened = journal::open_journal(path, clock);
  EXPECT_TRUE(opened.db != nullptr && opened.problems.empty());
  journal::Journal journal(std::move(opened.db), path);
  journal::ExecutionRecord e;
  e.account = "DU1234567";
  e.exec_id = "earlier.1";
  e.time = month_start + seconds(1);
  e.client_id = 7;
  e.symbol = "MNQ";
  e.side = "SLD";
  e.qty = 1;
  e.price = 21000.0;
  e.fill_line_written = true;
  journal.record_execution(e);
  journal.record_commission({"DU1234567", "earlier.1", 0.62, 5.0});
  EXPECT_TRUE(journal.flush());
  return path;
}

// A bridge started on a sound journal that it cannot have (a lock another process holds over the
// open is journal_open_test's): the file is kept as it was, one
// status line tells why (`told`), and the month is null in every account line, never the
// gateway's current day alone. `shell` runs before the bridge in its shell (a limit).
void expect_kept_and_month_null(const ScratchFolder& folder, const std::string& path,
                                const std::string& told, const std::string& shell = "") {
  const std::string before = read_all(path);
  BridgeRig rig;
  const EnvChanges env{{"IB_HOST", "127.0.0.1"},
                       {"IB_PORT", std::to_string(rig.sim().port())},
                       {"IB_CLIENT_ID", "7"},
                       {"QUILLON_JOURNAL", path}};
  ChildProcess bridge("/bin/bash", {"-c", shell + "exec \"$0\"", QUILLON_BIN}, env);
  ASSERT_TRUE(eventually([&] { return contains(bridge.stderr_text(), kReadyLine); }))
      << bridge.stderr_text();
  ASSERT_TRUE(eventually([&] { return !lines_with(bridge, R"("status": "running")").empty(); }))
      << bridge.stdout_text();
  const auto errors = lines_with(bridge, R"("status": "error")");
  ASSERT_EQ(errors.size(), 1u) << bridge.stdout_text();
  EXPECT_TRUE(contains(errors[0], "Journal " + path + told)) << errors[0];
  EXPECT_FALSE(contains(errors[0], "move")) << errors[0];
  const auto accounts = lines_with(bridge, R"({"type": "account")");
  ASSERT_FALSE(accounts.empty());
  for (const auto& line : accounts) EXPECT_EQ(member(line, "realized_pnl_month"), "null") << line;
  bridge.close_stdin();
  ASSERT_TRUE(bridge.wait_exit(kWait).has_value());
  EXPECT_TRUE(read_all(path) == before);
  for (const auto& entry : fs::directory_iterator(folder.path)) {
    EXPECT_FALSE(contains(entry.path().filename().string(), "broken")) << entry.path();
  }
}

// A full disk, stood in for by a file-size limit on the bridge (no write may grow any file;
// SIGXFSZ ignored, so that its writes fail as on a full disk): as a normal user and as root.
TEST(JournalFaults, ASoundJournalOnAFullDiskIsKeptAndTheMonthIsNull) {
  ScratchFolder folder;
  const std::string path = journal_holding_five(folder);
  expect_kept_and_month_null(folder, path, " cannot be opened: ", "trap '' XFSZ; ulimit -f 0; ");
}

TEST(JournalFaults, ASoundJournalInAReadOnlyFolderIsKeptAndTheMonthIsNull) {
  // Root writes into any folder; the full disk above stands in for a journal it cannot write.
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores the folder's permissions";
  ScratchFolder folder;
  const std::string path = journal_holding_five(folder);
  fs::permissions(folder.path, fs::perms::owner_read | fs::perms::owner_exec);
  expect_kept_and_month_null(folder, path, " cannot be opened: ");
  fs::permissions(folder.path, fs::perms::owner_all);
}

std::int64_t refusals_in(const std::string& path) {
  journal::Db db(path, SQLITE_OPEN_READONLY);
  return db.query_int("SELECT count(*) FROM refusals");
}

// The journal file deleted, moved or replaced under the running bridge: the next row it writes
// finds it gone, the host is told once, and the rows go to the journal at the path from then on.
TEST(JournalFaults, AJournalFileLostUnderTheBridgeIsToldOnceAndANewOneStarted) {
  const struct {
    const char* what;
    void (*lose)(const std::string& path);
    const char* month;  // the figure after the loss
  } cases[] = {
      {"deleted", [](const std::string& path) { fs::remove(path); }, "null"},
      {"moved", [](const std::string& path) { fs::rename(path, path + ".elsewhere"); }, "null"},
      // A copy of it in its place: the same journal, which holds the month as it did.
      {"replaced",
       [](const std::string& path) {
         fs::copy_file(path, path + ".copy");
         fs::rename(path + ".copy", path);
       },
       "5.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    const std::string path = journal_holding_five(folder);
    BridgeRig rig;
    rig.start_trading({{"QUILLON_JOURNAL", path}});
    ASSERT_TRUE(eventually([&] {
      const auto accounts = lines_with(rig.bridge(), R"({"type": "account")");
      return !accounts.empty() && member(accounts.back(), "realized_pnl_month") == "5.0";
    })) << rig.bridge().stdout_text();
    c.lose(path);
    fs::remove(path + "-wal");
    fs::remove(path + "-shm");
    const std::string told = "Journal " + path + " is no longer the file the bridge opened";
    rig.expect_reading_signals("ZZZ");  // a refused signal: a row to write
    ASSERT_TRUE(rig.wait_stdout(told)) << rig.bridge().stdout_text();
    rig.expect_reading_signals("YYY");
    ASSERT_TRUE(eventually([&] { return refusals_in(path) == 2; }));
    EXPECT_EQ(lines_with(rig.bridge(), told).size(), 1u) << rig.bridge().stdout_text();
    ASSERT_TRUE(eventually([&] {
      const auto accounts = lines_with(rig.bridge(), R"({"type": "account")");
      return member(accounts.back(), "realized_pnl_month") == c.month;
    })) << rig.bridge().stdout_text();
    rig.finish();
  }
}

// Another process holds the journal's write lock (a second bridge's long commit, a SQLite tool)
// while more rows come than the journal keeps waiting: the host is told once that rows are lost,
// and stderr how many once the lock goes.
TEST(JournalFaults, RowsDroppedPastTheQueuesLimitAreToldOnce) {
  ScratchFolder folder;
  const std::string path = journal_holding_five(folder);
  BridgeRig rig;
  rig.start_trading({{"QUILLON_JOURNAL", path}});
  auto other = std::make_unique<journal::Db>(path, SQLITE_OPEN_READWRITE);
  other->exec("BEGIN IMMEDIATE; INSERT INTO refusals VALUES ('DU1', 0, 'line', 'never committed')");
  // Each a refused signal, each a row; each names a contract of its own, so that none is
  // superseded by a newer one waiting behind it.
  const std::size_t signals = journal::MAX_QUEUED_WRITES + 10;
  std::string lines;
  for (std::size_t i = 0; i < signals; ++i) {
    lines += R"({"contract": "ZZZ)" + std::to_string(i) +
             R"(", "position": 1})"
             "\n";
  }
  ASSERT_TRUE(rig.write(lines, 120s));
  const std::string told = "Journal " + path +
                           " cannot keep up: 100000 rows wait to be written; new rows are dropped "
                           "and lost until it is written again";
  ASSERT_TRUE(rig.wait_stdout(told, 120s)) << rig.bridge().stderr_text().substr(0, 2000);
  ASSERT_TRUE(
      eventually([&] { return rig.count_lines(true, "Signal dropped: ZZZ") == signals; }, 120s));
  other.reset();  // the lock goes: what waits is written
  EXPECT_TRUE(rig.wait_stderr("takes rows again; 10 rows were dropped and are not in it", 60s))
      << rig.bridge().stderr_text().substr(0, 2000);
  EXPECT_EQ(rig.count_lines(true, told), 1u);
  rig.finish();
  EXPECT_EQ(refusals_in(path), static_cast<std::int64_t>(journal::MAX_QUEUED_WRITES));
}

}  // namespace
}  // namespace quillon::faults
