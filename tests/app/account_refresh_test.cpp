// The account callbacks through the gateway-event receiver of a QuillonApp that is not connected:
// the ledger and the position book as the refresh writes them, with the diagnostics, every line
// read back from pipes and compared byte for byte.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cmath>

#include "app/quillon_app.h"
#include "journal/journal.h"
#include "journal/journal_open.h"
#include "journal/scratch_folder.h"
#include "journal/sqlite_db.h"
#include "support/captured_output.h"

namespace quillon {
namespace {

using namespace std::chrono;
using testing::CapturedOutput;
using Lines = std::vector<std::string>;

constexpr double kNotAvailable = 1.7976931348623157e308;

const std::string kWaitingValidation =
    R"({"type": "validation", "can_trade": false, "account_nlv": null, "available_risk_budget": null, "risk_pct": 0.01, "enabled_contracts": ["MNQ"], "summary": "Waiting for IB account value before trading can start.", "issues": []})";
const std::string kWaitingStatus =
    R"({"type": "status", "status": "blocked", "message": "Waiting for IB account value before trading can start."})";

std::string account_line(const std::string& net_liq, const std::string& realized,
                         const std::string& unrealized, const std::string& month) {
  return R"({"type": "account", "net_liq": )" + net_liq + R"(, "realized_pnl": )" + realized +
         R"(, "unrealized_pnl": )" + unrealized + R"(, "realized_pnl_month": )" + month + "}";
}

tws::Contract contract(const std::string& symbol) {
  tws::Contract c;
  c.symbol = symbol;
  return c;
}

tws::Execution execution(const std::string& exec_id, const std::string& side = "BOT") {
  tws::Execution e;
  e.execId = exec_id;
  e.side = side;
  e.shares = 2.0;
  e.price = 19875.0;
  e.orderId = 17;
  return e;
}

tws::Execution execution_at(const std::string& exec_id, const std::string& time) {
  tws::Execution e = execution(exec_id);
  e.time = time;
  return e;
}

tws::CommissionReport commission(const std::string& exec_id, double realized) {
  tws::CommissionReport r;
  r.execId = exec_id;
  r.realizedPNL = realized;
  return r;
}

class AccountRefreshTest : public ::testing::Test {
 protected:
  AccountRefreshTest() : app_(settings_, cap_.output(), clock_) {}

  // The account line of each refresh written since the last call (every refresh writes one).
  Lines account_lines() {
    Lines out;
    for (const std::string& line : cap_.take_stdout()) {
      if (line.rfind(R"({"type": "account")", 0) == 0) out.push_back(line);
    }
    return out;
  }

  CapturedOutput cap_;
  FakeClock clock_;
  Settings settings_;
  QuillonApp app_;
  tws::EWrapper& events_ = app_.events();
};

TEST_F(AccountRefreshTest, ARefreshBeforeAnyAccountDataWritesTheEmptyPicture) {
  events_.pnl(8002, kNotAvailable, kNotAvailable, -kNotAvailable);
  EXPECT_EQ(cap_.take_stdout(), (Lines{account_line("null", "0.0", "0.0", "null"),
                                       R"({"type": "positions", "positions": []})",
                                       kWaitingValidation, kWaitingStatus}));
  // Unchanged data: account, positions and validation again, the status not.
  events_.pnl(8002, kNotAvailable, kNotAvailable, kNotAvailable);
  EXPECT_EQ(cap_.take_stdout(),
            (Lines{account_line("null", "0.0", "0.0", "null"),
                   R"({"type": "positions", "positions": []})", kWaitingValidation}));
}

TEST_F(AccountRefreshTest, NetLiquidationInUsdOnly) {
  struct Case {
    const char* key;
    const char* val;
    const char* currency;
    bool stored;
    double nlv;
    const char* log;
  };
  const Case cases[] = {
      {"NetLiquidation", "1100000.5", "USD", true, 1100000.5, "[quillon] NLV=$1,100,000"},
      {"NetLiquidation", "2000000", "EUR", false, 0, ""},
      {"TotalCashValue", "2000000", "USD", false, 0, ""},
      {"NetLiquidation", "n/a", "USD", false, 0, ""},
      {"NetLiquidation", "", "USD", false, 0, ""},
      {"NetLiquidation", "-1234.5", "USD", true, -1234.5, "[quillon] NLV=$-1,234"},
  };
  double expected = 0.0;
  for (const Case& c : cases) {
    events_.updateAccountValue(c.key, c.val, c.currency, "DU111");
    if (c.stored) expected = c.nlv;
    EXPECT_EQ(app_.ledger().nlv(), expected) << c.key << " " << c.val << " " << c.currency;
    EXPECT_EQ(cap_.take_stderr(), c.stored ? Lines{c.log} : Lines{}) << c.val;
    EXPECT_EQ(cap_.take_stdout().empty(), !c.stored) << c.val;
  }
  // A value of 0 or below is kept but reported as null.
  events_.pnl(8002, kNotAvailable, kNotAvailable, kNotAvailable);
  EXPECT_EQ(account_lines(), Lines{account_line("null", "0.0", "0.0", "null")});
}

TEST_F(AccountRefreshTest, AReadyAccountReportsRunningWithItsSummary) {
  // The gateway's order ID: the session takes signals, so "running" may be written.
  events_.nextValidId(1);
  cap_.take_stdout();
  cap_.take_stderr();
  events_.updateAccountValue("NetLiquidation", "540000", "USD", "DU111");
  const Lines out = cap_.take_stdout();
  ASSERT_EQ(out.size(), 3u);  // no status yet: the positions may still come
  EXPECT_EQ(out[0], account_line("540000.0", "0.0", "0.0", "null"));
  // The account download's end: every position is known, trading can start.
  events_.accountDownloadEnd("DU111");
  EXPECT_EQ(
      cap_.take_stdout(),
      Lines{
          R"({"type": "status", "status": "running", "message": "Ready to trade. Account $540,000 provides $5,400 of margin budget at risk 1.0%."})"});
}

TEST_F(AccountRefreshTest, PortfolioUpdatesFeedPositionsAndTheFallbackSums) {
  events_.updatePortfolio(contract("MNQ"), 2.0, 0, 0, 0, -12.5, 3.25, "DU111");
  EXPECT_EQ(cap_.take_stdout()[1],
            R"({"type": "positions", "positions": [{"contract": "MNQ", "qty": 2}]})");
  events_.updatePortfolio(contract("ES"), -1.9, 0, 0, 0, 10.004, 0.0, "DU111");
  events_.updatePortfolio(contract("MES"), 0.0, 0, 0, 0, 0.0, 0.0, "DU111");
  events_.updatePortfolio(contract("ZN"), 1.0, 0, 0, 0, 1.0, -1.0, "DU111");
  const Lines out = cap_.take_stdout();
  ASSERT_EQ(out.size(), 9u);  // three refreshes; the status "blocked" (waiting) is unchanged
  EXPECT_EQ(out[6], account_line("null", "2.25", "-1.5", "null"));
  EXPECT_EQ(
      out[7],
      R"({"type": "positions", "positions": [{"contract": "ES", "qty": -1}, {"contract": "MES", "qty": 0}, {"contract": "MNQ", "qty": 2}, {"contract": "ZN", "qty": 1}]})");

  // Once real-time P&L has a value, it replaces the sum; an unavailable value keeps the sum.
  events_.pnl(8002, 0.0, 100.126, kNotAvailable);
  events_.updatePortfolio(contract("MNQ"), 1.0, 0, 0, 0, -500.0, 3.25, "DU111");
  EXPECT_EQ(account_lines(), (Lines{account_line("null", "2.25", "100.13", "null"),
                                    account_line("null", "2.25", "100.13", "null")}));
}

// Shares of a stock named ES and an option on MNQ futures, as the account download lists them:
// no refresh, no position, no P&L, one diagnostic each however often they come; the futures
// beside them are counted as ever.
TEST_F(AccountRefreshTest, OtherInstrumentsUnderATradedSymbolAreLeftOut) {
  tws::Contract stock = contract("ES");
  stock.conId = 800000001;
  stock.secType = "STK";
  stock.primaryExchange = "ARCA";
  tws::Contract option = contract("MNQ");
  option.conId = 800000002;
  option.secType = "FOP";
  option.lastTradeDateOrContractMonth = "20260619";
  option.strike = 21000;
  option.right = "C";
  const double nan = std::nan("");
  for (int i = 0; i < 2; ++i) {
    events_.updatePortfolio(stock, 100.0, 100, 10000, 90, 1000.0, 5.0, "DU111");
    events_.updatePortfolio(option, i == 0 ? 3.0 : nan, 100, 600, 180, -60.0, 0.0, "DU111");
  }
  EXPECT_TRUE(cap_.take_stdout().empty());
  EXPECT_EQ(cap_.take_stderr(),
            (Lines{"[quillon] Portfolio line ES STK on ARCA (conId 800000001) is not the ES "
                   "future on CME that the bridge trades: its position 100 is left out of "
                   "positions and trading",
                   "[quillon] Portfolio line MNQ FOP 20260619 21000 C (conId 800000002) is not "
                   "the MNQ future on CME that the bridge trades: its position 3 is left out of "
                   "positions and trading"}));
  EXPECT_TRUE(app_.positions().positions().empty());

  tws::Contract future = contract("MNQ");
  future.secType = "FUT";
  future.lastTradeDateOrContractMonth = "20260619";
  events_.updatePortfolio(future, 2.0, 0, 0, 0, -12.5, 3.25, "DU111");
  const Lines out = cap_.take_stdout();
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[0], account_line("null", "3.25", "-12.5", "null"));
  EXPECT_EQ(out[1], R"({"type": "positions", "positions": [{"contract": "MNQ", "qty": 2}]})");
  EXPECT_TRUE(cap_.take_stderr().empty());
}

// A gateway sends NaN for the market price and P&L of a position it has no price for, and IB's
// unset markers where it has no value. A position that is no number is skipped with a
// diagnostic (the last known one stays); a P&L value that is none keeps the symbol's last one.
TEST_F(AccountRefreshTest, ValuesThatAreNoNumbersNeverReachTheHost) {
  const double nan = std::nan("");
  events_.updatePortfolio(contract("MNQ"), 1.0, nan, nan, 40003.12, nan, 0.0, "DU111");
  EXPECT_EQ(account_lines(), Lines{account_line("null", "0.0", "0.0", "null")});
  events_.updatePortfolio(contract("MNQ"), 1.0, 0, 0, 0, -12.5, 3.25, "DU111");
  events_.updatePortfolio(contract("MNQ"), 2.0, nan, nan, 0, nan, kNotAvailable, "DU111");
  EXPECT_EQ(account_lines(), (Lines{account_line("null", "3.25", "-12.5", "null"),
                                    account_line("null", "3.25", "-12.5", "null")}));
  EXPECT_EQ(app_.positions().positions(),
            (std::vector<std::pair<std::string, std::int64_t>>{{"MNQ", 2}}));

  for (const double position : {nan, double{INFINITY}, double{-INFINITY}, kNotAvailable, 9.3e18}) {
    events_.updatePortfolio(contract("MNQ"), position, 0, 0, 0, 1.0, 1.0, "DU111");
  }
  EXPECT_TRUE(cap_.take_stdout().empty());
  EXPECT_EQ(
      cap_.take_stderr(),
      (Lines{"[quillon] Portfolio update for MNQ skipped: the position is not a number (nan); "
             "signals for MNQ are refused until a sane one arrives",
             "[quillon] Portfolio update for MNQ skipped: the position is not a number (inf); "
             "signals for MNQ are refused until a sane one arrives",
             "[quillon] Portfolio update for MNQ skipped: the position is not a number (-inf); "
             "signals for MNQ are refused until a sane one arrives",
             "[quillon] Portfolio update for MNQ skipped: the position is not a number (unset); "
             "signals for MNQ are refused until a sane one arrives",
             "[quillon] Portfolio update for MNQ skipped: the position is not a number "
             "(9.3e+18); signals for MNQ are refused until a sane one arrives"}));
  EXPECT_EQ(app_.positions().positions(),
            (std::vector<std::pair<std::string, std::int64_t>>{{"MNQ", 2}}));

  // Real-time P&L and commission reports: NaN is as unavailable as the unset marker.
  events_.pnl(8002, nan, nan, nan);
  events_.execDetails(7001, contract("MNQ"), execution("E1"));
  events_.commissionReport(commission("E1", nan));
  events_.execDetailsEnd(7001);
  EXPECT_EQ(account_lines(), (Lines{account_line("null", "3.25", "-12.5", "null"),
                                    account_line("null", "3.25", "-12.5", "0.0")}));

  // A live execution whose share count or price is no number writes no fill line.
  tws::Execution bad = execution("L1");
  bad.price = nan;
  events_.execDetails(3, contract("MNQ"), bad);
  bad = execution("L2");
  bad.shares = kNotAvailable;
  events_.execDetails(3, contract("MNQ"), bad);
  EXPECT_TRUE(cap_.take_stdout().empty());
  EXPECT_EQ(cap_.take_stderr(),
            (Lines{"[quillon] Fill of order 17 (L1) not reported: shares 2, price nan",
                   "[quillon] Fill of order 17 (L2) not reported: shares unset, price 19875"}));
}

TEST_F(AccountRefreshTest, MonthRealizedPnlIsNullUntilTheMonthQueryEnds) {
  events_.execDetailsEnd(5);  // another request: nothing
  EXPECT_TRUE(cap_.take_stdout().empty());
  events_.pnl(8002, kNotAvailable, kNotAvailable, kNotAvailable);
  EXPECT_EQ(account_lines(), Lines{account_line("null", "0.0", "0.0", "null")});
  events_.execDetailsEnd(7001);
  EXPECT_EQ(account_lines(), Lines{account_line("null", "0.0", "0.0", "0.0")});
}

TEST_F(AccountRefreshTest, CommissionReportsCountOnlyForRecordedExecutions) {
  // Before its execution: never counted, also not after the execution arrives.
  events_.commissionReport(commission("E1", 50.0));
  EXPECT_TRUE(cap_.take_stdout().empty());
  events_.execDetails(7001, contract("MNQ"), execution("E1"));
  EXPECT_TRUE(cap_.take_stdout().empty());  // an answer to the month query: no fill, no refresh
  EXPECT_EQ(app_.ledger().figures().realized_pnl_month, std::nullopt);

  events_.commissionReport(commission("E1", 1e300));  // not available
  events_.commissionReport(commission("E1", -kNotAvailable));
  EXPECT_TRUE(cap_.take_stdout().empty());
  EXPECT_EQ(app_.ledger().figures().realized_pnl_month, std::nullopt);

  // While the list is under way the figure holds still: the sum comes with its end, once.
  events_.commissionReport(commission("E1", 40.125));
  events_.commissionReport(commission("E1", 40.125));  // the same report told again
  EXPECT_TRUE(cap_.take_stdout().empty());
  events_.execDetailsEnd(7001);
  EXPECT_EQ(account_lines(), (Lines{account_line("null", "0.0", "0.0", "40.12")}));
}

TEST_F(AccountRefreshTest, LiveExecutionsWriteFillsWithTheTimestampRule) {
  const auto at = sys_days{year{2025} / 3 / 14} + hours{15} + minutes{4} + seconds{5};
  clock_.set_utc(time_point_cast<microseconds>(at));
  events_.execDetailsEnd(7001);  // the month's list, empty
  cap_.take_stdout();
  events_.execDetails(3, contract("MNQ"), execution("L1", "BOT"));
  clock_.set_utc(time_point_cast<microseconds>(at) + microseconds{120});
  events_.execDetails(-1, contract("MES"), execution("L2", "SLD"));
  EXPECT_EQ(
      cap_.take_stdout(),
      (Lines{
          R"({"type": "fill", "ts": "2025-03-14T15:04:05+00:00", "contract": "MNQ", "side": "BUY", "qty": 2, "fill_price": 19875.0, "order_id": 17, "exec_id": "L1"})",
          R"({"type": "fill", "ts": "2025-03-14T15:04:05.000120+00:00", "contract": "MES", "side": "SELL", "qty": 2, "fill_price": 19875.0, "order_id": 17, "exec_id": "L2"})"}));
  // A live execution is recorded too: its commission report counts.
  events_.commissionReport(commission("L2", -7.5));
  EXPECT_EQ(account_lines(), Lines{account_line("null", "0.0", "0.0", "-7.5")});
}

// A process that runs across the month's end shows the new month from its first instant: the
// figure of every account line after it is the new month's, and a report that comes later for an
// execution of the month before counts in neither month.
TEST_F(AccountRefreshTest, ARunningProcessStartsTheNewMonthAtItsFirstInstant) {
  const UtcMicros april = UtcMicros{sys_days{year{2026} / 4 / 1}};
  clock_.set_utc(april - hours{2});
  events_.execDetailsEnd(7001);
  events_.execDetails(3, contract("MNQ"), execution_at("M1", "20260331 22:10:00 UTC"));
  events_.commissionReport(commission("M1", 100.0));
  events_.execDetails(3, contract("MNQ"), execution_at("M2", "20260331 19:59:59 US/Eastern"));
  cap_.take_stdout();
  clock_.set_utc(april - 1us);
  app_.events().on_interval();  // the watch's look: nothing new yet
  EXPECT_TRUE(account_lines().empty());
  events_.pnl(8002, kNotAvailable, kNotAvailable, kNotAvailable);
  EXPECT_EQ(account_lines(), Lines{account_line("null", "0.0", "0.0", "100.0")});
  clock_.set_utc(april);
  app_.events().on_interval();  // the new month's line, though the gateway says nothing
  EXPECT_EQ(account_lines(), Lines{account_line("null", "0.0", "0.0", "0.0")});
  app_.events().on_interval();
  events_.pnl(8002, kNotAvailable, kNotAvailable, kNotAvailable);
  EXPECT_EQ(account_lines(), Lines{account_line("null", "0.0", "0.0", "0.0")});
  events_.commissionReport(commission("M2", 50.0));  // March's, told in April
  EXPECT_TRUE(account_lines().empty());
  events_.execDetails(3, contract("MNQ"), execution_at("A1", "20260401 00:00:03 UTC"));
  events_.commissionReport(commission("A1", 7.0));
  EXPECT_EQ(account_lines(), Lines{account_line("null", "0.0", "0.0", "7.0")});
}

// A process started just after midnight UTC on 1 April hears of an execution of the evening of
// 31 March in New York in the month's list: it is March's, not part of April's figure.
TEST_F(AccountRefreshTest, AListedExecutionCountsInTheMonthOfItsOwnTime) {
  const UtcMicros april = UtcMicros{sys_days{year{2026} / 4 / 1}};
  clock_.set_utc(april + minutes{5});
  events_.execDetails(7001, contract("MNQ"), execution_at("M1", "20260331 19:30:00 US/Eastern"));
  events_.commissionReport(commission("M1", 40.0));
  events_.execDetails(7001, contract("MNQ"), execution_at("A1", "20260331 20:01:00 US/Eastern"));
  events_.commissionReport(commission("A1", 2.5));
  events_.execDetailsEnd(7001);
  EXPECT_EQ(account_lines(), Lines{account_line("null", "0.0", "0.0", "2.5")});
}

// An execution time in a zone the system's rules do not know cannot place the execution in its
// month: it counts in the month it came in, and stderr says so.
TEST_F(AccountRefreshTest, AnExecutionTimeThatCannotBeReadIsNamed) {
  clock_.set_utc(UtcMicros{sys_days{year{2026} / 4 / 1}} + hours{12});
  events_.execDetailsEnd(7001);
  cap_.take_stderr();
  events_.execDetails(3, contract("MNQ"), execution_at("X1", "20260331 23:00:00 Mars/Olympus"));
  events_.commissionReport(commission("X1", 3.0));
  EXPECT_EQ(cap_.take_stderr().front(),
            "[quillon] Execution X1 has a time that cannot be read ('20260331 23:00:00 "
            "Mars/Olympus'): it counts in the month it came in");
  EXPECT_EQ(app_.ledger().figures().realized_pnl_month, 3.0);
}

// A fill the journal brings back follows the rule of a live one: a share count or price that is no
// number writes no line, and the diagnostic says so, as for a live execution.
TEST(AccountRefresh, AJournaledFillThatIsNoNumberIsToldAsALiveOneIs) {
  // The folder outlives the app, whose journal writes the fill mark as it goes.
  testing_support::ScratchFolder folder;
  CapturedOutput cap;
  FakeClock clock;
  Settings settings;
  QuillonApp app(settings, cap.output(), clock);
  const std::string path = folder.file("quillon.sqlite");
  journal::OpenedJournal opened = journal::open_journal(path, clock);
  ASSERT_NE(opened.db, nullptr);
  auto journal = std::make_shared<journal::Journal>(std::move(opened.db), path);
  for (const char* id : {"J1", "J2"}) {
    journal::ExecutionRecord e;
    e.exec_id = id;
    e.client_id = settings.IB_CLIENT_ID;
    e.order_id = 17;
    e.symbol = "MNQ";
    e.side = "BOT";
    e.qty = 2.0;
    e.price = 19875.0;
    if (e.exec_id == "J2") e.qty = kNotAvailable;
    journal->record_execution(e);
  }
  app.attach_journal(journal);
  app.events().execDetailsEnd(7001);
  Lines fills;
  for (const std::string& line : cap.take_stdout()) {
    if (line.rfind(R"({"type": "fill")", 0) == 0) fills.push_back(line);
  }
  EXPECT_EQ(
      fills,
      Lines{
          R"({"type": "fill", "ts": "1970-01-01T00:00:00+00:00", "contract": "MNQ", "side": "BUY", "qty": 2, "fill_price": 19875.0, "order_id": 17, "exec_id": "J1"})"});
  EXPECT_EQ(cap.take_stderr(),
            Lines{"[quillon] Fill of order 17 (J2) not reported: shares unset, price 19875"});
}

// A journal begun after the month did cannot state the month: null, until the next month,
// which it holds whole from its first instant.
TEST(AccountRefresh, AMonthTheJournalDoesNotHoldIsNullUntilTheNextBegins) {
  testing_support::ScratchFolder folder;
  CapturedOutput cap;
  const UtcMicros april = UtcMicros{sys_days{year{2026} / 4 / 1}};
  FakeClock clock(april - days{10});
  Settings settings;
  QuillonApp app(settings, cap.output(), clock);
  const std::string path = folder.file("quillon.sqlite");
  journal::OpenedJournal opened = journal::open_journal(path, clock);
  ASSERT_NE(opened.db, nullptr);
  app.attach_journal(std::make_shared<journal::Journal>(std::move(opened.db), path));
  const auto month_figures = [&] {
    Lines out;
    for (const std::string& line : cap.take_stdout()) {
      if (line.rfind(R"({"type": "account")", 0) == 0) out.push_back(line);
    }
    return out;
  };
  app.events().execDetailsEnd(7001);
  EXPECT_EQ(month_figures(), Lines{account_line("null", "0.0", "0.0", "null")});
  clock.set_utc(april - 1us);
  app.events().on_interval();
  EXPECT_TRUE(month_figures().empty());
  clock.set_utc(april);
  app.events().on_interval();
  EXPECT_EQ(month_figures(), Lines{account_line("null", "0.0", "0.0", "0.0")});
}

// A commission report can come before the gateway has named the account (managedAccounts): its
// row waits for the account, and is never filed under none, where no month of the account would
// find it.
TEST(AccountRefresh, AReportBeforeTheAccountIsKnownWaitsForIt) {
  testing_support::ScratchFolder folder;
  CapturedOutput cap;
  FakeClock clock(UtcMicros{sys_days{year{2026} / 3 / 16}});
  Settings settings;
  QuillonApp app(settings, cap.output(), clock);
  const std::string path = folder.file("quillon.sqlite");
  journal::OpenedJournal opened = journal::open_journal(path, clock);
  ASSERT_NE(opened.db, nullptr);
  auto journal = std::make_shared<journal::Journal>(std::move(opened.db), path);
  app.attach_journal(journal);
  tws::Execution e = execution_at("E1", "20260316 00:00:00 UTC");
  e.acctNumber = "DU1";
  e.clientId = settings.IB_CLIENT_ID;
  app.events().execDetails(7001, contract("MNQ"), e);
  app.events().commissionReport(commission("E1", 12.5));
  ASSERT_TRUE(journal->flush());
  const auto accounts_of_reports = [&] {
    journal::Db db(path, SQLITE_OPEN_READONLY);
    journal::Statement s(db, "SELECT account FROM commissions");
    Lines found;
    while (s.step()) found.push_back(s.column_text(0));
    return found;
  };
  EXPECT_TRUE(accounts_of_reports().empty());
  app.events().managedAccounts("DU1");
  ASSERT_TRUE(journal->flush());
  EXPECT_EQ(accounts_of_reports(), Lines{"DU1"});
  EXPECT_DOUBLE_EQ(journal->month_realized_pnl("DU1", settings.IB_CLIENT_ID,
                                               UtcMicros{sys_days{year{2026} / 3 / 1}}),
                   12.5);
}

}  // namespace
}  // namespace quillon
