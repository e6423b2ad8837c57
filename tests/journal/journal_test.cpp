#include "journal/journal.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "journal/journal_open.h"
#include "scratch_folder.h"

namespace quillon::journal {
namespace {

using namespace std::chrono;
using testing_support::ScratchFolder;
namespace fs = std::filesystem;

// Times are in December 2026 and in UTC, so at(16, 14, 30) is 14:30 on the 16th and at(1, 0) is
// the first instant of the month.
UtcMicros at(int day, int hour, int minute = 0) {
  return UtcMicros{sys_days{year{2026} / December / day} + hours{hour} + minutes{minute}};
}

// Becomes the created_at of new files. It lies in the middle of the month, so the file is younger
// than the month being summed.
const FakeClock kClock(at(16, 15));

std::unique_ptr<Journal> open_at(const std::string& path, JournalCallbacks callbacks = {}) {
  OpenedJournal opened = open_journal(path, kClock);
  // The ASSERT macros need a function that returns void, so a problem is recorded here and the
  // test carries on.
  EXPECT_TRUE(opened.problems.empty());
  return std::make_unique<Journal>(std::move(opened.db), path, std::move(callbacks));
}

// The permanent id follows from the order id, so order 1001 gives 6001. The client id is fixed at
// 1, and a test that needs another sets it afterwards.
ExecutionRecord execution(const std::string& id, UtcMicros time, long order_id = 1001,
                          const std::string& account = "DU1") {
  ExecutionRecord e;
  e.account = account;
  e.exec_id = id;
  e.time = time;
  e.client_id = 1;
  e.order_id = order_id;
  e.perm_id = 5000 + order_id;
  e.symbol = "MNQ";
  e.contract_month = "202603";
  e.side = "SLD";
  e.qty = 2;
  e.price = 21000.25;
  return e;
}

// An empty pnl stands for a report that arrived without a realized value, which is not the same as
// a value of zero.
CommissionRecord commission(const std::string& id, std::optional<double> pnl,
                            const std::string& account = "DU1") {
  return {account, id, 1.24, pnl};
}

// Builds an order as a bracket would send it: order(1002, ROLE_STOP, 1001, "STP") gets parent
// 1001, group aq_MNQ_1001 and a stop price. An entry has no parent, and bracket 0 gives neither
// parent nor group.
OrderSentRecord order(long id, const char* role, long bracket, const char* type = "MKT") {
  OrderSentRecord o;
  o.account = "DU1";
  o.client_id = 1;
  o.order_id = id;
  // Turning one side into a std::string compares the text; two plain character pointers would be
  // compared by address.
  o.parent_id = role == std::string(ROLE_ENTRY) || bracket == 0 ? 0 : bracket;
  o.oca_group = bracket != 0 ? "aq_MNQ_" + std::to_string(bracket) : "";
  o.symbol = "MNQ";
  o.contract_month = "202603";
  o.order_type = type;
  o.side = role == std::string(ROLE_ENTRY) ? "BUY" : "SELL";
  o.qty = 2;
  if (std::string(type) == "STP") o.stop_price = 20576.0;
  o.role = role;
  o.bracket_id = bracket;
  o.sent = at(16, 14, 30);
  return o;
}

TEST(Journal, ExecutionsRoundTripAndARepeatNeverClearsTheLineFlag) {
  ScratchFolder dir;
  auto journal = open_at(dir.file("j.sqlite"));
  // Recorded before the older e1, so the order of the pending list below has to come from the
  // execution times and not from the order of insertion.
  journal->record_execution(execution("e2", at(16, 14, 5)));
  journal->record_execution(execution("e1", at(16, 14, 1)));
  journal->record_execution(execution("e3", at(16, 14, 9), 1002, "DU2"));  // another account
  ExecutionRecord other_client = execution("e4", at(16, 14, 0));
  other_client.client_id = 2;  // another bridge's on this account
  journal->record_execution(other_client);

  const auto got = journal->execution("DU1", "e1");
  ASSERT_TRUE(got);
  const ExecutionRecord want = execution("e1", at(16, 14, 1));
  EXPECT_EQ(got->time, want.time);
  EXPECT_EQ(got->perm_id, 6001);
  EXPECT_EQ(got->contract_month, "202603");
  EXPECT_EQ(got->side, "SLD");
  EXPECT_EQ(got->qty, 2.0);
  EXPECT_EQ(got->price, 21000.25);
  EXPECT_FALSE(got->fill_line_written);
  // Execution ids are looked up within an account, so the right id under another account finds
  // nothing.
  EXPECT_FALSE(journal->execution("DU2", "e1"));

  // Oldest first, this account and client ID only.
  auto pending = journal->executions_without_fill_line("DU1", 1);
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].exec_id, "e1");
  EXPECT_EQ(pending[1].exec_id, "e2");

  journal->mark_fill_written("DU1", "e1");
  // This record carries an unset flag. If it replaced the stored row, e1 would be pending again
  // and its fill line would be written twice.
  journal->record_execution(execution("e1", at(16, 14, 1)));  // the gateway's repeat
  pending = journal->executions_without_fill_line("DU1", 1);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].exec_id, "e2");
  EXPECT_TRUE(journal->execution("DU1", "e1")->fill_line_written);

  EXPECT_EQ(journal->executions_without_fill_line("DU1", 2).at(0).exec_id, "e4");
  // The time is a lower bound: e2 at 14:05 passes, while e1 at 14:01 and e4 at 14:00 do not.
  // Unlike the pending list, this query covers all client ids and ignores the fill flag, so the
  // next check includes e4.
  EXPECT_EQ(journal->known_exec_ids("DU1", at(16, 14, 2)), (std::set<std::string>{"e2"}));
  EXPECT_EQ(journal->known_exec_ids("DU1", at(1, 0)), (std::set<std::string>{"e1", "e2", "e4"}));
}

// The journal is the one record of fill lines: a claim holds within the process, the mark across
// processes; executions whose line is claimed but not yet marked are not handed out again.
TEST(Journal, FillLinesAreClaimedOnceAndMarkedForTheNextProcess) {
  ScratchFolder dir;
  const std::string path = dir.file("j.sqlite");
  {
    auto journal = open_at(path);
    for (const char* id : {"e1", "e2", "e3"}) journal->record_execution(execution(id, at(16, 14)));
    EXPECT_TRUE(journal->claim_fill_line("e1", kClock.utc_now()));  // a live line
    EXPECT_FALSE(journal->claim_fill_line("e1", kClock.utc_now()));
    EXPECT_TRUE(journal->claim_fill_line("", kClock.utc_now()));
    EXPECT_TRUE(journal->claim_fill_line("", kClock.utc_now()));
    auto taken = journal->take_fills_without_line("DU1", 1, kClock.utc_now());
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].exec_id, "e2");
    EXPECT_EQ(taken[1].exec_id, "e3");
    EXPECT_TRUE(journal->take_fills_without_line("DU1", 1, kClock.utc_now()).empty());
    EXPECT_FALSE(journal->claim_fill_line("e3", kClock.utc_now()));
    journal->mark_fill_written("DU1", "e1");
    journal->mark_fill_written("DU1", "e2");
  }
  // The next process: e3's line was claimed but never marked, so it comes once more.
  auto journal = open_at(path);
  auto taken = journal->take_fills_without_line("DU1", 1, kClock.utc_now());
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].exec_id, "e3");
  EXPECT_TRUE(
      journal->claim_fill_line("e1", kClock.utc_now()));  // a claim does not outlive its process
}

TEST(Journal, MonthRealizedPnlCountsEachExecutionOnceWithinTheAccountClientAndMonth) {
  ScratchFolder dir;
  auto journal = open_at(dir.file("j.sqlite"));
  const UtcMicros month = at(1, 0);
  journal->record_execution(execution("last-month", month - seconds{1}));
  journal->record_commission(commission("last-month", 1000.0));
  journal->record_execution(execution("a", month));
  journal->record_commission(commission("a", -71.72));
  journal->record_commission(commission("a", -71.72));  // repeated in a later answer
  journal->record_execution(execution("a", month));
  journal->record_execution(execution("b", at(5, 15)));
  journal->record_commission(commission("b", std::nullopt));  // an opening fill: not available
  journal->record_commission(commission("b", 10.5));          // the value arrives later
  journal->record_commission(commission("b", 99.0));          // a repeat never replaces it
  journal->record_execution(execution("c", at(11, 15)));      // no report yet: counts 0
  journal->record_commission(commission("d", 500.0));         // no execution: not this month
  journal->record_execution(execution("x", at(6, 15), 1001, "DU2"));
  journal->record_commission(commission("x", 7.0, "DU2"));
  // Another bridge's client ID on the same file and account: its own month, as the gateway's
  // execution query is scoped. An execution of no API client (0: entered in TWS) is every one's,
  // as each bridge that hears it live counts it.
  ExecutionRecord other = execution("other-client", at(7, 15), 7);
  other.client_id = 2;
  journal->record_execution(other);
  journal->record_commission(commission("other-client", 30.0));
  ExecutionRecord by_hand = execution("by-hand", at(8, 15), 0);
  by_hand.client_id = 0;
  journal->record_execution(by_hand);
  journal->record_commission(commission("by-hand", 0.25));

  EXPECT_DOUBLE_EQ(journal->month_realized_pnl("DU1", 1, month), -71.72 + 10.5 + 0.25);
  EXPECT_DOUBLE_EQ(journal->month_realized_pnl("DU1", 2, month), 30.0 + 0.25);
  EXPECT_EQ(journal->month_counted_exec_ids("DU1", 2, month),
            (std::set<std::string>{"by-hand", "other-client"}));
  EXPECT_DOUBLE_EQ(journal->month_realized_pnl("DU2", 1, month), 7.0);
  EXPECT_DOUBLE_EQ(journal->month_realized_pnl("DU3", 1, month), 0.0);
  // This file began on the 16th: the sum of a month begun before it is not the month's.
  EXPECT_EQ(journal->created_at(), kClock.utc_now());
  // The report that comes before its execution counts once the execution is journaled.
  journal->record_execution(execution("d", at(12, 15)));
  EXPECT_DOUBLE_EQ(journal->month_realized_pnl("DU1", 1, month), -71.72 + 10.5 + 0.25 + 500.0);
}

TEST(Journal, OrdersLinkToTheirBracketByIdAndPermId) {
  ScratchFolder dir;
  auto journal = open_at(dir.file("j.sqlite"));
  journal->record_order_sent(order(1001, ROLE_ENTRY, 1001));
  journal->record_order_sent(order(1002, ROLE_STOP, 1001, "STP"));
  OrderSentRecord eod = order(1003, ROLE_EOD_EXIT, 1001);
  eod.time_condition = "20261216 15:59:00 America/New_York";
  journal->record_order_sent(eod);
  journal->record_order_sent(order(1004, ROLE_CHANGE, 0));
  journal->record_order_status(
      {"DU1", 1, 1002, 777002, at(16, 14, 31), "PreSubmitted", 0, 2, 0, ""});
  // This later status carries 0 as its permanent id. It must not erase the 777002 learned from the
  // first one, which the lookups below still expect.
  journal->record_order_status({"DU1", 1, 1002, 0, at(16, 16), "Filled", 2, 0, 20576.0, ""});

  const auto stop = journal->order_by_id("DU1", 1, 1002);
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->perm_id, 777002);
  EXPECT_EQ(stop->parent_id, 1001);
  EXPECT_EQ(stop->oca_group, "aq_MNQ_1001");
  EXPECT_EQ(stop->order_type, "STP");
  EXPECT_EQ(stop->stop_price, std::optional<double>(20576.0));
  EXPECT_EQ(stop->limit_price, std::nullopt);
  EXPECT_EQ(stop->sent, at(16, 14, 30));
  EXPECT_EQ(journal->order_by_id("DU1", 1, 1003)->time_condition,
            "20261216 15:59:00 America/New_York");
  EXPECT_EQ(journal->order_by_perm_id("DU1", 777002)->order_id, 1002);
  // Orders without a known permanent id must not be found under 0, or an unrelated order could be
  // returned.
  EXPECT_FALSE(journal->order_by_perm_id("DU1", 0));
  EXPECT_FALSE(journal->order_by_id("DU1", 2, 1002));  // another client ID's order 1002

  // Any member's id leads to the same link, so a caller holding only the stop's id can reach the
  // entry and the timed exit.
  for (long id : {1001L, 1002L, 1003L}) {
    const auto link = journal->bracket_of("DU1", 1, id);
    ASSERT_TRUE(link) << id;
    EXPECT_EQ(link->entry_id, 1001);
    EXPECT_EQ(link->stop_id, 1002);
    EXPECT_EQ(link->eod_exit_id, 1003);
    EXPECT_EQ(link->sent, at(16, 14, 30));
    EXPECT_EQ(link->symbol, "MNQ");
  }
  EXPECT_FALSE(journal->bracket_of("DU1", 1, 1004));  // a position change's market order
  // An id that was never journaled gives an empty result, not an error.
  EXPECT_FALSE(journal->bracket_of("DU1", 1, 999));
}

TEST(Journal, TextIsStoredAsGivenNeverReadAsSql) {
  ScratchFolder dir;
  const std::string path = dir.file("j.sqlite");
  // The quote would end a string literal if the text were pasted into a statement, and the rest
  // would then run as SQL. Bound parameters keep it as data.
  const std::string line = R"({"contract": "x'); DROP TABLE executions; --", "position": 1})";
  {
    auto journal = open_at(path);
    journal->record_refusal({"DU1", at(16, 15), line, "Unknown contract 'x'"});
    journal->record_execution(execution("'; DELETE FROM executions; --", at(16, 15)));
    // Waits until both rows are committed, so that the separate connection below can see them.
    ASSERT_TRUE(journal->flush());
  }
  Db db(path, SQLITE_OPEN_READONLY);
  EXPECT_EQ(db.query_text("SELECT line FROM refusals"), line);
  EXPECT_EQ(db.query_text("SELECT reason FROM refusals"), "Unknown contract 'x'");
  // The row whose id reads like a DELETE is still there, so the id was stored and not run.
  EXPECT_EQ(db.query_int("SELECT count(*) FROM executions"), 1);
}

TEST(Journal, TwoBridgesOnOneFileSeeEachOthersRows) {
  ScratchFolder dir;
  const std::string path = dir.file("j.sqlite");
  auto first = open_at(path);
  auto second = open_at(path);
  // Interleaved, so each commit waits for the other's lock at times.
  for (int i = 0; i < 50; ++i) {
    first->record_execution(execution("a" + std::to_string(i), at(16, 10), 1001, "DU1"));
    second->record_execution(execution("b" + std::to_string(i), at(16, 10), 2001, "DU1"));
  }
  // Both journals are flushed before either is queried, since each sees the other's rows only
  // after their commit. Each count is then 50 + 50 = 100.
  ASSERT_TRUE(first->flush());
  ASSERT_TRUE(second->flush());
  EXPECT_EQ(first->known_exec_ids("DU1", at(1, 0)).size(), 100u);
  EXPECT_EQ(second->known_exec_ids("DU1", at(1, 0)).size(), 100u);
}

TEST(Journal, AFullDiskIsReportedOnceTradingGoesOnAndCommittedRowsStay) {
  ScratchFolder dir;
  const std::string path = dir.file("j.sqlite");
  OpenedJournal opened = open_journal(path, kClock);
  ASSERT_NE(opened.db, nullptr);
  // The file may not grow past its present size: SQLite's own stand-in for a full disk.
  const auto pages = opened.db->query_int("PRAGMA page_count");
  opened.db->exec(("PRAGMA max_page_count = " + std::to_string(pages + 2)).c_str());
  std::atomic<int> failures{0};
  std::vector<std::string> messages;
  std::mutex messages_mutex;
  Journal journal(std::move(opened.db), path,
                  {[&](const std::string& m) {
                     std::lock_guard lock(messages_mutex);
                     messages.push_back(m);
                     ++failures;
                   },
                   nullptr, nullptr, nullptr, nullptr});
  journal.record_execution(execution("kept", at(16, 10)));
  ASSERT_TRUE(journal.flush());

  // Rows far larger than the room left; each write returns at once all the same.
  for (int i = 0; i < 5; ++i) {
    journal.record_refusal({"DU1", at(16, 11), std::string(64 * 1024, 'r'), "why"});
  }
  EXPECT_FALSE(journal.flush());
  EXPECT_FALSE(journal.flush());  // a second failed attempt, one retry later
  EXPECT_THROW(journal.known_exec_ids("DU1", at(1, 0)), JournalUnavailable);
  {
    std::lock_guard lock(messages_mutex);
    ASSERT_EQ(messages.size(), 1u);  // once per episode
    EXPECT_EQ(messages[0], "database or disk is full");
  }
  Db reader(path, SQLITE_OPEN_READONLY);
  EXPECT_EQ(reader.query_text("SELECT exec_id FROM executions"), "kept");
}

// Rows past MAX_QUEUED_WRITES while another connection holds the file locked are dropped: told
// once per episode, and the episode's end says how many were lost.
TEST(Journal, DroppedRowsAreToldOncePerEpisode) {
  ScratchFolder dir;
  const std::string path = dir.file("j.sqlite");
  OpenedJournal opened = open_journal(path, kClock);
  ASSERT_NE(opened.db, nullptr);
  std::mutex m;
  std::vector<std::string> told;
  const auto tell = [&](const std::string& what) {
    std::lock_guard lock(m);
    told.push_back(what);
  };
  Journal journal(std::move(opened.db), path,
                  {nullptr, nullptr, [&] { tell("dropping"); },
                   [&](std::uint64_t n) { tell("dropped " + std::to_string(n)); }, nullptr});
  const auto told_now = [&] {
    std::lock_guard lock(m);
    return told;
  };
  for (int episode = 0; episode < 2; ++episode) {
    auto other = std::make_unique<Db>(path, SQLITE_OPEN_READWRITE);
    other->exec("BEGIN IMMEDIATE");  // every commit of the journal waits, then fails
    for (std::size_t i = 0; i < MAX_QUEUED_WRITES + 3; ++i) {
      journal.record_refusal({"DU1", at(16, 11), "line", "why"});
    }
    EXPECT_EQ(journal.dropped_writes(), 3u * (episode + 1));
    other.reset();  // the lock goes: the queue is written
    ASSERT_TRUE(journal.flush(seconds(30)));
  }
  EXPECT_EQ(told_now(),
            (std::vector<std::string>{"dropping", "dropped 3", "dropping", "dropped 3"}));
  Db reader(path, SQLITE_OPEN_READONLY);
  EXPECT_EQ(reader.query_int("SELECT count(*) FROM refusals"),
            static_cast<std::int64_t>(2 * MAX_QUEUED_WRITES));
}

// The file deleted, moved or replaced under the journal: the next commit goes to the journal at
// the path that on_file_lost opens, and the loss is told once.
TEST(Journal, AFileLostUnderTheJournalIsNoticedAndANewOneTakesTheRows) {
  const struct {
    const char* what;
    void (*lose)(const std::string& path);
  } cases[] = {
      {"deleted", [](const std::string& path) { fs::remove(path); }},
      {"moved", [](const std::string& path) { fs::rename(path, path + ".elsewhere"); }},
      {"replaced",
       [](const std::string& path) {
         fs::copy_file(path, path + ".copy");
         fs::rename(path + ".copy", path);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    const std::string path = dir.file("j.sqlite");
    OpenedJournal opened = open_journal(path, kClock);
    ASSERT_NE(opened.db, nullptr);
    std::atomic<int> lost{0};
    const FakeClock later(at(17, 9));
    Journal journal(std::move(opened.db), path,
                    {nullptr, nullptr, nullptr, nullptr, [&]() -> std::unique_ptr<Db> {
                       ++lost;
                       return open_journal(path, later).db;
                     }});
    journal.record_execution(execution("before", at(16, 10)));
    ASSERT_TRUE(journal.flush());
    c.lose(path);
    fs::remove(path + "-wal");
    fs::remove(path + "-shm");
    journal.record_execution(execution("after", at(17, 10)));
    ASSERT_TRUE(journal.flush());
    journal.record_execution(execution("later", at(17, 11)));
    ASSERT_TRUE(journal.flush());
    EXPECT_EQ(lost.load(), 1);
    EXPECT_EQ(journal.known_exec_ids("DU1", at(1, 0)).count("after"), 1u);
    EXPECT_EQ(journal.known_exec_ids("DU1", at(1, 0)).count("later"), 1u);
    if (std::string(c.what) != "replaced") {
      EXPECT_EQ(journal.created_at(), later.utc_now());  // a new file, begun now
    }
  }
}

}  // namespace
}  // namespace quillon::journal
