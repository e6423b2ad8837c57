// The trading state in the journal file: a file written before the table existed is brought
// forward with its rows and reads "active"; what one connection writes another (a running bridge's)
// reads at its next poll; flatten requests count up; the orders of one account and client ID are
// counted from an instant.
#include "journal/trading_state.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "journal/journal_open.h"
#include "journal/journal_schema.h"
#include "journal/scratch_folder.h"

namespace quillon::journal {
namespace {

using namespace std::chrono;
using testing_support::ScratchFolder;

// Every instant below is this one plus or minus a whole offset, and the fake clocks stand at it,
// so no result depends on the wall clock.
const UtcMicros T0 = sys_days{year{2026} / 12 / 16} + hours(15);

TEST(TradingState, AFileFromBeforeTheTableKeepsItsRowsAndReadsActive) {
  ScratchFolder dir;
  const std::string path = dir.file("journal.sqlite");
  {
    // The inner scope closes this connection before open_journal opens the same path, so the
    // upgrade starts from a finished file on disk.
    Db old(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // Running only the first migration leaves the file at the earliest schema step, and
    // open_journal has to apply the remaining steps itself.
    const std::vector<const char*> first_only = {MIGRATIONS[0]};
    migrate(old, T0, first_only);
    // The values go in by position, so their number and order must fit refusals as the first
    // migration creates it.
    old.exec("INSERT INTO refusals VALUES ('DU1', 1, 'line', 'why')");
  }
  FakeClock clock(T0);
  OpenedJournal opened = open_journal(path, clock);
  ASSERT_NE(opened.db, nullptr);
  EXPECT_TRUE(opened.problems.empty());
  EXPECT_EQ(opened.db->query_int("SELECT count(*) FROM refusals"), 1);
  const CommandedState state = read_trading_state(*opened.db);
  EXPECT_EQ(state.mode, TradingMode::Active);
  EXPECT_EQ(state.flatten_requests, 0);
  // An empty changed_at tells a state nobody has set from an explicit return to Active, which
  // carries the time of its write.
  EXPECT_FALSE(state.changed_at.has_value());
}

TEST(TradingState, AWriteOfOneConnectionIsReadByAnother) {
  ScratchFolder dir;
  const std::string path = dir.file("journal.sqlite");
  FakeClock clock(T0);
  OpenedJournal writer = open_journal(path, clock);
  ASSERT_NE(writer.db, nullptr);
  // This one connection stays open across all the writes below, so each read must pick up the
  // latest commit without reopening the file.
  auto reader = open_journal_read_only(path);
  EXPECT_EQ(read_trading_state(*reader).mode, TradingMode::Active);

  write_trading_state(*writer.db, TradingMode::Reducing, false, T0);
  CommandedState state = read_trading_state(*reader);
  EXPECT_EQ(state.mode, TradingMode::Reducing);
  EXPECT_EQ(state.changed_at, T0);
  EXPECT_EQ(state.flatten_requests, 0);

  // Both writes name the same mode, yet each one asking to flatten adds one: 0 becomes 2. The
  // count follows requests, not changes of mode.
  write_trading_state(*writer.db, TradingMode::Halted, true, T0 + seconds(1));
  write_trading_state(*writer.db, TradingMode::Halted, true, T0 + seconds(2));
  state = read_trading_state(*reader);
  EXPECT_EQ(state.mode, TradingMode::Halted);
  EXPECT_EQ(state.flatten_requests, 2);

  // Resuming keeps the count: a bridge acts on an increase, never on the number itself.
  write_trading_state(*writer.db, TradingMode::Active, false, T0 + seconds(3));
  state = read_trading_state(*reader);
  EXPECT_EQ(state.mode, TradingMode::Active);
  EXPECT_EQ(state.flatten_requests, 2);
  EXPECT_EQ(state.changed_at, T0 + seconds(3));
}

TEST(TradingState, AWordOfANewerProgramReadsHalted) {
  ScratchFolder dir;
  FakeClock clock(T0);
  OpenedJournal opened = open_journal(dir.file("journal.sqlite"), clock);
  // Raw SQL is needed here because write_trading_state takes a TradingMode and so cannot store a
  // word outside that set. An unknown word must read as Halted, not fall back to Active.
  opened.db->exec("INSERT INTO trading_state VALUES (1, 'paused', 0, 1)");
  EXPECT_EQ(read_trading_state(*opened.db).mode, TradingMode::Halted);
}

TEST(TradingState, OrdersSentAreCountedPerAccountAndClientFromAnInstant) {
  ScratchFolder dir;
  FakeClock clock(T0);
  OpenedJournal opened = open_journal(dir.file("journal.sqlite"), clock);
  // sent_us holds microseconds since the epoch as an integer, so the instants are spelled that way
  // in the SQL text.
  const auto us = [](UtcMicros t) { return std::to_string(t.time_since_epoch().count()); };
  const struct {
    const char* account;
    int client;
    int order;
    UtcMicros sent;
  } rows[] = {
      {"DU1", 7, 1, T0 - seconds(1)},  // before the instant
      {"DU1", 7, 2, T0},
      {"DU1", 7, 3, T0 + hours(1)},
      {"DU1", 8, 4, T0 + hours(1)},  // another client
      {"DU2", 7, 5, T0 + hours(1)},  // another account
  };
  for (const auto& r : rows) {
    const std::string sql = std::string(
                                "INSERT INTO orders_sent (account, client_id, order_id, symbol, "
                                "contract_month, order_type, side, qty, sent_us) VALUES ('") +
                            r.account + "', " + std::to_string(r.client) + ", " +
                            std::to_string(r.order) + ", 'MNQ', '202603', 'MKT', 'BUY', 1, " +
                            us(r.sent) + ")";
    opened.db->exec(sql.c_str());
  }
  // Orders 2 and 3 count. Order 2 was sent exactly at T0, so the lower bound is inclusive, while
  // order 1 is a second too early and orders 4 and 5 differ in client or account.
  EXPECT_EQ(orders_sent_since(*opened.db, "DU1", 7, T0), 2);
  // The latest order was sent at T0 plus one hour, so a start one hour after that finds nothing.
  EXPECT_EQ(orders_sent_since(*opened.db, "DU1", 7, T0 + hours(2)), 0);
  // An account with no rows gives zero, not an error.
  EXPECT_EQ(orders_sent_since(*opened.db, "DU3", 7, T0), 0);
}

}  // namespace
}  // namespace quillon::journal
