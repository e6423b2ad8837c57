// Bracket exits that ended while no bridge saw them: which exits the journal last knew working
// (a real SQLite file), and the pure judgement of them against the open orders and positions.
#include "journal/unseen_ends.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "journal/journal_open.h"
#include "scratch_folder.h"

namespace quillon::journal {
namespace {

using namespace std::chrono;
using testing_support::ScratchFolder;

UtcMicros at(int day, int hour, int minute = 0) {
  return UtcMicros{sys_days{year{2026} / December / day} + hours{hour} + minutes{minute}};
}

OrderSentRecord order(long id, const char* role, long bracket) {
  OrderSentRecord o;
  o.account = "DU1";
  o.client_id = 1;
  o.order_id = id;
  o.parent_id = role == std::string(ROLE_ENTRY) ? 0 : bracket;  // 0 for a change
  o.symbol = "MNQ";
  o.contract_month = "202603";
  o.order_type = role == std::string(ROLE_STOP) ? "STP" : "MKT";
  o.side = role == std::string(ROLE_ENTRY) ? "BUY" : "SELL";
  o.qty = 2;
  o.role = role;
  o.bracket_id = bracket;
  o.sent = at(16, 14, 30);
  return o;
}

ExecutionRecord execution(const std::string& id, long order_id, const char* side) {
  ExecutionRecord e;
  e.account = "DU1";
  e.exec_id = id;
  e.time = at(16, 14, 31);
  e.client_id = 1;
  e.order_id = order_id;
  e.symbol = "MNQ";
  e.contract_month = "202603";
  e.side = side;
  e.qty = 2;
  e.price = 21000.0;
  return e;
}

OrderStatusRecord status(long order_id, const char* word, UtcMicros time) {
  OrderStatusRecord s;
  s.account = "DU1";
  s.client_id = 1;
  s.order_id = order_id;
  s.time = time;
  s.status = word;
  return s;
}

std::vector<long> ids_of(const std::vector<UnendedOrder>& exits) {
  std::vector<long> ids;
  for (const auto& x : exits) ids.push_back(x.order.order_id);
  return ids;
}

TEST(UnseenEnds, TheJournalNamesTheExitsItLastKnewWorkingWithTheirBracketsPosition) {
  ScratchFolder folder;
  const std::string path = folder.file("journal.sqlite");
  const FakeClock clock(at(1, 0));
  OpenedJournal opened = open_journal(path, clock);
  Journal journal(std::move(opened.db), path);
  // Bracket 1: entry filled, stop and end-of-day exit working when last seen.
  journal.record_order_sent(order(1, ROLE_ENTRY, 1));
  journal.record_order_sent(order(2, ROLE_STOP, 1));
  journal.record_order_sent(order(3, ROLE_EOD_EXIT, 1));
  journal.record_execution(execution("e1", 1, "BOT"));
  journal.record_order_status(status(2, "PreSubmitted", at(16, 14, 31)));
  // Bracket 4: its stop filled and its end-of-day exit was cancelled, both seen.
  journal.record_order_sent(order(4, ROLE_ENTRY, 4));
  journal.record_order_sent(order(5, ROLE_STOP, 4));
  journal.record_order_sent(order(6, ROLE_EOD_EXIT, 4));
  journal.record_execution(execution("e4", 4, "BOT"));
  journal.record_execution(execution("e5", 5, "SLD"));
  journal.record_order_status(status(6, "Cancelled", at(16, 15)));
  // Bracket 7: sent after the connection began: the connection's own.
  OrderSentRecord late = order(8, ROLE_STOP, 7);
  late.sent = at(17, 10);
  journal.record_order_sent(late);

  const auto unended = journal.unended_orders("DU1", 1, at(17, 9));
  EXPECT_EQ(ids_of(unended), (std::vector<long>{2, 3}));
  ASSERT_EQ(unended.size(), 2u);
  EXPECT_EQ(unended[0].bracket_held, 2);
  EXPECT_EQ(unended[0].last_seen, at(16, 14, 31));  // its last status
  EXPECT_EQ(unended[1].last_seen, at(16, 14, 30));  // sent, no status since
  EXPECT_TRUE(journal.unended_orders("DU1", 2, at(17, 9)).empty()) << "another client's";

  // Once journaled as ended, an exit is not judged again; a fill makes its months unknown.
  UnseenEndRecord row;
  row.account = "DU1";
  row.client_id = 1;
  row.order_id = 3;
  row.bracket_id = 1;
  row.role = ROLE_EOD_EXIT;
  row.symbol = "MNQ";
  row.filled = true;
  row.last_seen = at(16, 14, 30);
  row.found = at(17, 9);
  row.what = "MNQ end-of-day exit (order 3) of bracket 1, SELL 2";
  journal.record_unseen_end(row);
  journal.record_unseen_end(row);  // once
  EXPECT_EQ(ids_of(journal.unended_orders("DU1", 1, at(17, 9))), (std::vector<long>{2}));
  EXPECT_EQ(journal.unseen_fills("DU1", at(1, 0), at(31, 0)).size(), 1u);
  EXPECT_TRUE(journal.unseen_fills("DU1", at(18, 0), at(31, 0)).empty()) << "found before";
  EXPECT_TRUE(journal.unseen_fills("DU1", at(1, 0), at(16, 14)).empty()) << "seen working after";
  EXPECT_TRUE(journal.unseen_fills("DU2", at(1, 0), at(31, 0)).empty());

  // A later change of position closed the bracket's position: the journal knows it flat, so the
  // exit gone since is no fill.
  OrderSentRecord close = order(10, ROLE_CHANGE, 0);
  close.sent = at(16, 15);
  journal.record_order_sent(close);
  journal.record_execution(execution("e10", 10, "SLD"));
  const auto after_close = journal.unended_orders("DU1", 1, at(17, 9));
  ASSERT_EQ(after_close.size(), 1u);
  EXPECT_EQ(after_close[0].bracket_held, 0);
}

// A protected change's exits are sized to the whole position the change left: the journal knows
// that position from them, not from the executions since the change (which started from +2).
// +2 -> -2: change order 4 sold 4, then its exits 5 and 6, sent at `exits_sent`, bought 2 each,
// no parent.
void journal_protected_change(Journal& journal, UtcMicros exits_sent) {
  OrderSentRecord change = order(4, ROLE_CHANGE, 0);
  change.qty = 4;
  journal.record_order_sent(change);
  ExecutionRecord sold = execution("e4", 4, "SLD");
  sold.qty = 4;
  journal.record_execution(sold);
  for (const auto& [id, role] : {std::pair{5L, ROLE_STOP}, std::pair{6L, ROLE_EOD_EXIT}}) {
    OrderSentRecord exit = order(id, role, 4);
    exit.parent_id = 0;
    exit.side = "BUY";
    exit.oca_group = "aqp_MNQ_4";
    exit.sent = exits_sent;
    journal.record_order_sent(exit);
  }
}

TEST(UnseenEnds, AProtectedChangesExitsAreJudgedByThePositionTheyWereSizedTo) {
  ScratchFolder folder;
  const std::string path = folder.file("journal.sqlite");
  const FakeClock clock(at(1, 0));
  OpenedJournal opened = open_journal(path, clock);
  Journal journal(std::move(opened.db), path);
  journal_protected_change(journal, at(16, 14, 32));
  auto unended = journal.unended_orders("DU1", 1, at(17, 9));
  ASSERT_EQ(ids_of(unended), (std::vector<long>{5, 6}));
  EXPECT_EQ(unended[0].bracket_held, -2);
  EXPECT_EQ(unended[1].bracket_held, -2);
  const auto link = journal.bracket_of("DU1", 1, 5);
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->protected_change);
  EXPECT_EQ(link->entry_id, 4);
  EXPECT_EQ(link->stop_id, 5);
  EXPECT_EQ(link->eod_exit_id, 6);

  // Still short 2 at the gateway: the exits were cancelled, no fill.
  auto finding = find_unseen_ends(
      unended, {}, [](const std::string&) { return std::optional<std::int64_t>(-2); }, at(17, 9));
  ASSERT_EQ(finding.rows.size(), 2u);
  EXPECT_FALSE(finding.rows[0].filled);
  EXPECT_TRUE(finding.lines.empty());
  // Flat now: one of them filled unseen.
  finding = find_unseen_ends(
      unended, {}, [](const std::string&) { return std::optional<std::int64_t>(0); }, at(17, 9));
  ASSERT_EQ(finding.lines.size(), 1u);
  EXPECT_EQ(finding.lines[0].message,
            "MNQ end-of-day exit (order 6) or stop (order 5) of protected change 4, BUY 2, ended "
            "while no bridge was connected and the gateway no longer lists its execution: position "
            "-2 -> 0; realized_pnl_month is null until the month is over (the fill's realized P&L "
            "is not known)");

  // The stop's own fill seen: the journal knows the position flat, and the end-of-day exit gone
  // since is no fill.
  ExecutionRecord bought = execution("e5", 5, "BOT");
  bought.time = at(16, 15);
  journal.record_execution(bought);
  unended = journal.unended_orders("DU1", 1, at(17, 9));
  ASSERT_EQ(ids_of(unended), (std::vector<long>{6}));
  EXPECT_EQ(unended[0].bracket_held, 0);
}

// The exits go out from the change's fill, within the same microsecond of a clock that has not
// moved (a coarse clock, a frozen one): the change's own execution is still not part of the
// position the exits were sized to.
TEST(UnseenEnds, AProtectedChangesExitsSentInItsOwnMicrosecondLeaveTheChangeOut) {
  ScratchFolder folder;
  const std::string path = folder.file("journal.sqlite");
  const FakeClock clock(at(1, 0));
  OpenedJournal opened = open_journal(path, clock);
  Journal journal(std::move(opened.db), path);
  journal_protected_change(journal, order(4, ROLE_CHANGE, 0).sent);
  const auto unended = journal.unended_orders("DU1", 1, at(17, 9));
  ASSERT_EQ(ids_of(unended), (std::vector<long>{5, 6}));
  EXPECT_EQ(unended[0].bracket_held, -2);
  EXPECT_EQ(unended[1].bracket_held, -2);
}

UnendedOrder exit_of(long id, const char* role, std::int64_t held) {
  UnendedOrder x;
  x.order = order(id, role, 1);
  x.bracket_held = held;
  x.last_seen = at(16, 14, 30);
  return x;
}

TEST(UnseenEnds, AnExitGoneWithThePositionIsAFillNotKnownElseAnEndWithoutOne) {
  const std::string both =
      "MNQ end-of-day exit (order 3) or stop (order 2) of bracket 1, SELL 2, ended while no "
      "bridge was connected and the gateway no longer lists its execution: position 2 -> ";
  const std::string tail =
      "; realized_pnl_month is null until the month is over (the fill's realized P&L is not "
      "known)";
  struct Case {
    const char* name;
    std::set<long> open;
    std::int64_t held;
    std::optional<std::int64_t> now;
    std::size_t rows;
    bool filled;
    std::string line;    // empty: none
    bool entry = false;  // the bracket's entry is among the unended orders
    bool entry_reported = false;
  };
  const std::vector<Case> cases = {
      {"both gone, flat now", {}, 2, 0, 2, true, both + "0" + tail},
      {"both gone, position not known yet",
       {},
       2,
       std::nullopt,
       2,
       true,
       both + "not known yet" + tail},
      {"both gone, still held: cancelled", {}, 2, 2, 2, false, ""},
      {"the bracket held nothing", {}, 0, std::nullopt, 2, false, ""},
      {"the stop still works",
       {2},
       2,
       0,
       1,
       true,
       "MNQ end-of-day exit (order 3) of bracket 1, SELL 2, ended while no bridge was connected "
       "and the gateway no longer lists its execution: position 2 -> 0" +
           tail},
      {"both still work", {2, 3}, 2, 0, 0, false, ""},
      // The entry ended unseen too, so the journal holds no position for the bracket.
      {"an entry received, and its exits, gone",
       {},
       0,
       0,
       3,
       true,
       "MNQ entry (order 1) of bracket 1, BUY 2, and its end-of-day exit (order 3) or stop (order "
       "2), ended while no bridge was connected and the gateway no longer lists its execution: "
       "position 0 -> 0" +
           tail,
       true,
       true},
      {"an entry received and gone, its exits working",
       {2, 3},
       0,
       2,
       1,
       true,
       "MNQ entry (order 1) of bracket 1, BUY 2, ended while no bridge was connected and the "
       "gateway no longer lists its execution: position 0 -> 2" +
           tail,
       true,
       true},
      {"an entry never received, nor its exits", {}, 0, 0, 3, false, "", true, false},
  };
  for (const Case& c : cases) {
    std::vector<UnendedOrder> unended;
    if (c.entry) {
      unended.push_back(exit_of(1, ROLE_ENTRY, c.held));
      unended.back().reported = c.entry_reported;
    }
    unended.push_back(exit_of(2, ROLE_STOP, c.held));
    unended.push_back(exit_of(3, ROLE_EOD_EXIT, c.held));
    const auto finding = find_unseen_ends(
        unended, c.open, [&](const std::string&) { return c.now; }, at(17, 9));
    ASSERT_EQ(finding.rows.size(), c.rows) << c.name;
    for (const auto& row : finding.rows) {
      EXPECT_EQ(row.filled, c.filled) << c.name;
      EXPECT_EQ(row.found, at(17, 9)) << c.name;
    }
    ASSERT_EQ(finding.lines.size(), c.line.empty() ? 0u : 1u) << c.name;
    if (!c.line.empty()) {
      EXPECT_EQ(finding.lines[0].message, c.line) << c.name;
      EXPECT_EQ(finding.lines[0].contract, "MNQ") << c.name;
      EXPECT_EQ(finding.lines[0].kind.code, status_kind::UNSEEN_END.code) << c.name;
    }
  }
  UnseenEndRecord a, b;
  a.what = b.what = "MNQ stop (order 2) of bracket 1, SELL 2";
  EXPECT_EQ(month_stays_null_line({a, b}),
            "realized_pnl_month stays null until the month is over: the journal holds a fill no "
            "bridge saw (MNQ stop (order 2) of bracket 1, SELL 2)");
}

}  // namespace
}  // namespace quillon::journal
