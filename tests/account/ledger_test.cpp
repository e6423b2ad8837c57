// The account ledger on its own: account values, P&L figures, the month's realized P&L, and which
// executions become fill lines, also across a reconnection's catch-up. No socket, no output.
#include "account/ledger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "account/ledger_format.h"

namespace quillon {
namespace {

using namespace std::chrono;

constexpr double kUnset = 1.7976931348623157e308;
const double kNan = std::nan("");
// A day in the month the ledgers below count.
const UtcMicros kDay = UtcMicros{sys_days{year{2026} / 3 / 16}} + 15h;

TEST(Ledger, TheEmptyPicture) {
  const Ledger ledger;
  const AccountFigures f = ledger.figures();
  EXPECT_EQ(f.net_liq, std::nullopt);
  EXPECT_EQ(f.realized_pnl, 0.0);
  EXPECT_EQ(f.unrealized_pnl, 0.0);
  EXPECT_EQ(f.realized_pnl_month, std::nullopt);
  EXPECT_EQ(ledger.nlv(), 0.0);
}

TEST(Ledger, NetLiquidationInUsdOnly) {
  struct Case {
    const char* key;
    const char* val;
    const char* currency;
    std::optional<double> stored;
    std::optional<double> net_liq;  // as the account line shows it
  };
  const Case cases[] = {
      {"NetLiquidation", "1100000.505", "USD", 1100000.505, 1100000.5},
      {"NetLiquidation", "2000000", "EUR", std::nullopt, 1100000.5},
      {"TotalCashValue", "2000000", "USD", std::nullopt, 1100000.5},
      {"NetLiquidation", "n/a", "USD", std::nullopt, 1100000.5},
      {"NetLiquidation", "", "USD", std::nullopt, 1100000.5},
      {"NetLiquidation", " 12.345 ", "USD", 12.345, 12.35},
      {"NetLiquidation", "-1234.5", "USD", -1234.5, std::nullopt},  // kept, shown as null
      {"NetLiquidation", "0", "USD", 0.0, std::nullopt},
  };
  Ledger ledger;
  for (const Case& c : cases) {
    EXPECT_EQ(ledger.on_account_value(c.key, c.val, c.currency), c.stored) << c.key << c.val;
    EXPECT_EQ(ledger.figures().net_liq, c.net_liq) << c.key << " " << c.val << " " << c.currency;
  }
  EXPECT_EQ(ledger.nlv(), 0.0);
}

TEST(Ledger, PortfolioSumsUntilRealTimePnlHasAValue) {
  Ledger ledger;
  ledger.on_portfolio_pnl("MNQ", -12.5, 3.25);
  ledger.on_portfolio_pnl("ES", 10.004, 0.0);
  ledger.on_portfolio_pnl("ZN", 1.0, -1.0);
  EXPECT_EQ(ledger.figures().unrealized_pnl, -1.5);
  EXPECT_EQ(ledger.figures().realized_pnl, 2.25);
  // A value that is no number keeps the symbol's last one.
  ledger.on_portfolio_pnl("MNQ", kNan, kUnset);
  EXPECT_EQ(ledger.figures().unrealized_pnl, -1.5);
  EXPECT_EQ(ledger.figures().realized_pnl, 2.25);
  // Real-time P&L replaces the sum where it has a value, rounded to cents.
  ledger.on_pnl(100.126, -kUnset);
  EXPECT_EQ(ledger.figures().unrealized_pnl, 100.13);
  EXPECT_EQ(ledger.figures().realized_pnl, 2.25);
  ledger.on_pnl(kNan, 7.0);
  EXPECT_EQ(ledger.figures().unrealized_pnl, 100.13);
  EXPECT_EQ(ledger.figures().realized_pnl, 7.0);
}

TEST(Ledger, MonthRealizedPnlCountsCommissionsOfRecordedExecutions) {
  Ledger ledger;
  EXPECT_FALSE(ledger.on_executions_end(5));  // another request
  EXPECT_EQ(ledger.figures().realized_pnl_month, std::nullopt);
  // Before its execution a report is never counted, also not after the execution arrives.
  EXPECT_FALSE(ledger.on_commission("E1", 50.0));
  EXPECT_FALSE(
      ledger.on_execution(EXECUTIONS_REQ_ID, "E1", kDay, kDay));  // the month list: no fill line
  for (const double unavailable : {1e300, -kUnset, kNan}) {
    EXPECT_FALSE(ledger.on_commission("E1", unavailable));
  }
  // While the list is under way the figure holds still: a part of the month is not its sum.
  EXPECT_FALSE(ledger.on_commission("E1", 40.125));
  EXPECT_EQ(ledger.figures().realized_pnl_month, std::nullopt);
  EXPECT_FALSE(ledger.on_commission("E1", 40.125));  // the same report told again
  EXPECT_TRUE(ledger.on_executions_end(EXECUTIONS_REQ_ID));
  EXPECT_EQ(ledger.figures().realized_pnl_month, 40.12);
  // A live execution's report changes the figure at once.
  EXPECT_TRUE(ledger.on_execution(3, "L1", kDay, kDay));
  EXPECT_TRUE(ledger.on_commission("L1", -0.125));
  EXPECT_EQ(ledger.figures().realized_pnl_month, 40.0);
}

// Held, the figure shows what it showed when the hold began, whatever the journal's sum says
// meanwhile; released, the truth, which may be unknown.
TEST(Ledger, AHeldMonthFigureShowsWhatItShowedUntilReleased) {
  Ledger ledger;
  EXPECT_TRUE(ledger.hold_month());
  EXPECT_FALSE(ledger.hold_month());
  EXPECT_TRUE(ledger.on_executions_end(EXECUTIONS_REQ_ID));
  ledger.set_month_from_journal(-298.92, {});
  EXPECT_EQ(ledger.figures().realized_pnl_month, std::nullopt);
  EXPECT_TRUE(ledger.release_month());
  EXPECT_EQ(ledger.figures().realized_pnl_month, -298.92);

  // A reconnection: the last figure stays while held; the check finds it unknown.
  EXPECT_TRUE(ledger.hold_month());
  ledger.set_month_from_journal(-250.0, {});
  EXPECT_EQ(ledger.figures().realized_pnl_month, -298.92);
  ledger.set_month_from_journal(std::nullopt, {});
  EXPECT_TRUE(ledger.release_month());
  EXPECT_EQ(ledger.figures().realized_pnl_month, std::nullopt);
  EXPECT_TRUE(ledger.hold_month());
  EXPECT_FALSE(ledger.release_month()) << "unchanged";
}

TEST(Ledger, AMonthQueryWithoutCommissionsEndsAtZero) {
  Ledger ledger;
  EXPECT_TRUE(ledger.on_executions_end(EXECUTIONS_REQ_ID));
  EXPECT_EQ(ledger.figures().realized_pnl_month, 0.0);
}

// Live executions are due a fill line; a reconnection's month list only what this process has not
// recorded, and it repeats no commission already counted. Whether a due line was written already
// is the claim's to tell.
TEST(Ledger, FillLinesAcrossAReconnectionsCatchUp) {
  struct Step {
    const char* what;
    long req_id;
    const char* exec_id;
    bool fill;
  };
  Ledger ledger;
  for (const Step& s : {Step{"live", 3, "L1", true}, Step{"live, no ID", -1, "", true},
                        Step{"month list at start-up", EXECUTIONS_REQ_ID, "M1", false}}) {
    EXPECT_EQ(ledger.on_execution(s.req_id, s.exec_id, kDay, kDay), s.fill) << s.what;
  }
  EXPECT_TRUE(ledger.claim_fill_line("L1", kDay));
  EXPECT_TRUE(ledger.on_executions_end(EXECUTIONS_REQ_ID));
  EXPECT_TRUE(ledger.on_commission("L1", -2.0));
  ledger.begin_catch_up();
  for (const Step& s : {Step{"seen live before", EXECUTIONS_REQ_ID, "L1", false},
                        Step{"seen in a list before", EXECUTIONS_REQ_ID, "M1", false},
                        Step{"filled while away", EXECUTIONS_REQ_ID, "A1", true},
                        Step{"twice in the list", EXECUTIONS_REQ_ID, "A1", false}}) {
    EXPECT_EQ(ledger.on_execution(s.req_id, s.exec_id, kDay, kDay), s.fill) << s.what;
  }
  EXPECT_FALSE(ledger.on_commission("L1", -2.0));  // counted before the reconnection
  EXPECT_FALSE(ledger.on_commission("A1", 5.0));   // held until the list's end
  EXPECT_TRUE(ledger.claim_fill_line("A1", kDay));
  EXPECT_EQ(ledger.figures().realized_pnl_month, -2.0);
  EXPECT_TRUE(ledger.on_executions_end(EXECUTIONS_REQ_ID));
  EXPECT_EQ(ledger.figures().realized_pnl_month, 3.0);
  // The live report of an execution the list reported already is due, but its line is claimed:
  // no second line.
  EXPECT_TRUE(ledger.on_execution(4, "A1", kDay, kDay));
  EXPECT_FALSE(ledger.claim_fill_line("A1", kDay));
  EXPECT_TRUE(ledger.on_execution(4, "L2", kDay, kDay));
  EXPECT_TRUE(ledger.claim_fill_line("L2", kDay));
  // Outside a catch-up too, a report told again is not counted again.
  EXPECT_FALSE(ledger.on_commission("L1", -2.0));
}

// Without a journal the ledger is the record of which fill lines were written: each once, and one
// of an execution without an ID every time (nothing can tell two of them apart).
TEST(Ledger, ClaimsEachFillLineOnce) {
  Ledger ledger;
  EXPECT_TRUE(ledger.claim_fill_line("E1", kDay));
  EXPECT_FALSE(ledger.claim_fill_line("E1", kDay));
  EXPECT_TRUE(ledger.claim_fill_line("E2", kDay));
  EXPECT_TRUE(ledger.claim_fill_line("", kDay));
  EXPECT_TRUE(ledger.claim_fill_line("", kDay));
  // A claim is not a record: the commission report of a claimed execution alone does not count.
  EXPECT_TRUE(ledger.on_executions_end(EXECUTIONS_REQ_ID));
  EXPECT_FALSE(ledger.on_commission("E1", 5.0));
  EXPECT_EQ(ledger.figures().realized_pnl_month, 0.0);
}

// The figure is the realized P&L of the month that holds each execution's own time: at the
// month's first instant a running process starts anew, and a report that comes later for an
// execution of the month before counts in neither.
TEST(Ledger, ANewMonthStartsAtItsFirstInstant) {
  const UtcMicros march = UtcMicros{sys_days{year{2026} / 3 / 1}};
  const UtcMicros april = UtcMicros{sys_days{year{2026} / 4 / 1}};
  Ledger ledger;
  EXPECT_FALSE(ledger.begin_month(march, true));  // the first month: set by the month's list
  EXPECT_EQ(ledger.figures().realized_pnl_month, std::nullopt);
  EXPECT_TRUE(ledger.on_executions_end(EXECUTIONS_REQ_ID));
  EXPECT_TRUE(ledger.on_execution(3, "M1", april - 1us, april - 1us));
  EXPECT_TRUE(ledger.on_commission("M1", 100.0));
  EXPECT_TRUE(ledger.on_execution(3, "M2", april - 2s, april - 2s));  // its report comes in April
  EXPECT_FALSE(ledger.begin_month(march, true));
  EXPECT_EQ(ledger.figures().realized_pnl_month, 100.0);
  EXPECT_TRUE(ledger.begin_month(april, true));
  EXPECT_EQ(ledger.month_start(), april);
  EXPECT_EQ(ledger.figures().realized_pnl_month, 0.0);
  EXPECT_FALSE(ledger.on_commission("M2", 50.0));
  EXPECT_EQ(ledger.figures().realized_pnl_month, 0.0);
  EXPECT_TRUE(ledger.on_execution(3, "A1", april, april));
  EXPECT_TRUE(ledger.on_commission("A1", 7.0));
  EXPECT_EQ(ledger.figures().realized_pnl_month, 7.0);
  EXPECT_FALSE(ledger.begin_month(march, true));  // never back
  EXPECT_EQ(ledger.figures().realized_pnl_month, 7.0);
}

// A recorded execution keeps its own time, which names the month its report counts in, and is
// remembered for EXEC_ID_WINDOW from when it came: an old execution listed late (a trade log's
// week) is still known while its reports may come, and forgotten only a window after it came.
TEST(Ledger, ARecordedExecutionKeepsItsOwnMonthAndIsForgottenAWindowAfterItCame) {
  const UtcMicros april = UtcMicros{sys_days{year{2026} / 4 / 1}};
  const UtcMicros came = april + days{10};
  Ledger ledger;
  ledger.begin_month(april, true);
  EXPECT_TRUE(ledger.on_executions_end(EXECUTIONS_REQ_ID));
  // Came in April, executed in March: its report counts nowhere, however late it comes.
  EXPECT_TRUE(ledger.on_execution(3, "M1", april - 1s, came));
  // Executed nine days before it came, more than the window: still remembered from its arrival.
  EXPECT_TRUE(ledger.on_execution(3, "A1", april + days{1}, came));
  EXPECT_TRUE(ledger.on_execution(3, "A2", came + 1h, came + 1h));
  EXPECT_FALSE(ledger.on_commission("M1", 50.0));
  EXPECT_TRUE(ledger.on_commission("A1", 5.0));
  EXPECT_FALSE(ledger.on_commission("A1", 5.0));  // told again: counted once
  EXPECT_EQ(ledger.figures().realized_pnl_month, 5.0);
  // A window after it came, the next execution forgets A1 and M1: a late report counts nowhere,
  // and a reconnection's list that still held it would report it as not seen.
  EXPECT_TRUE(
      ledger.on_execution(3, "A3", came + EXEC_ID_WINDOW + 1us, came + EXEC_ID_WINDOW + 1us));
  EXPECT_FALSE(ledger.on_commission("A1", 5.0));
  EXPECT_TRUE(ledger.on_commission("A2", 2.0));  // not yet a window old
  EXPECT_EQ(ledger.figures().realized_pnl_month, 7.0);
  ledger.begin_catch_up();
  EXPECT_TRUE(ledger.on_execution(EXECUTIONS_REQ_ID, "A1", april + days{1}, came + days{8}));
  EXPECT_FALSE(ledger.on_execution(EXECUTIONS_REQ_ID, "A2", came + 1h, came + days{8}));
}

// A month the journal could not state (it began after the month did) is null until the next
// month begins, which the running process sees whole; a month that cannot be known at all (the
// journal cannot be read) starts null.
TEST(Ledger, ANullMonthEndsWithItsMonth) {
  const UtcMicros march = UtcMicros{sys_days{year{2026} / 3 / 1}};
  const UtcMicros april = march + days{31};
  const UtcMicros may = april + days{30};
  Ledger ledger;
  ledger.begin_month(march, true);
  EXPECT_TRUE(ledger.on_executions_end(EXECUTIONS_REQ_ID));
  ledger.set_month_from_journal(std::nullopt, {});
  EXPECT_EQ(ledger.figures().realized_pnl_month, std::nullopt);
  EXPECT_TRUE(ledger.begin_month(april, true));
  EXPECT_EQ(ledger.figures().realized_pnl_month, 0.0);
  EXPECT_TRUE(ledger.begin_month(may, false));
  EXPECT_EQ(ledger.figures().realized_pnl_month, std::nullopt);
}

TEST(Ledger, TheMonthStartsAtTheFirstInstantOfItsUtcMonth) {
  const UtcMicros april = UtcMicros{sys_days{year{2026} / 4 / 1}};
  const UtcMicros march = UtcMicros{sys_days{year{2026} / 3 / 1}};
  EXPECT_EQ(month_start(april - 1us), march);
  EXPECT_EQ(month_start(april), april);
  EXPECT_EQ(month_start(april + days{29} + 23h + 59min), april);
  EXPECT_EQ(month_start(UtcMicros{sys_days{year{2024} / 2 / 29}}),
            UtcMicros{sys_days{year{2024} / 2 / 1}});
}

TEST(Ledger, TheMonthOfTheFirstQueryStaysTheWindow) {
  Ledger ledger;
  const auto march = sys_days{year{2025} / 3 / 31} + hours{23};
  const auto april = sys_days{year{2025} / 4 / 1} + hours{1};
  EXPECT_EQ(ledger.executions_since(time_point_cast<microseconds>(march)), "20250301-00:00:00");
  EXPECT_EQ(ledger.executions_since(time_point_cast<microseconds>(april)), "20250301-00:00:00");
}

TEST(Ledger, ValuesAsDiagnosticsNameThem) {
  struct Case {
    double value;
    bool available;
    const char* shown;
  };
  for (const Case& c :
       {Case{2.0, true, "2"}, Case{-0.5, true, "-0.5"}, Case{9.3e18, true, "9.3e+18"},
        Case{kNan, false, "nan"}, Case{INFINITY, false, "inf"}, Case{-INFINITY, false, "-inf"},
        Case{kUnset, false, "unset"}, Case{-kUnset, false, "unset"}, Case{1e300, false, "unset"}}) {
    EXPECT_EQ(available(c.value), c.available) << c.shown;
    EXPECT_EQ(shown(c.value), c.shown);
  }
}

}  // namespace
}  // namespace quillon
