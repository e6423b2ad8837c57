// What the journal carries from one bridge process to the next: the month's realized P&L across
// days, fill lines that come exactly once however the processes end, the brackets of adopted
// exits, and a damaged journal that is moved aside without stopping trading. The real binary,
// several times, against one simulator whose clock is moved across days (it lists only its
// current day's executions, as IB Gateway does).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "faults/fault_rig.h"
#include "journal/journal_open.h"
#include "journal/scratch_folder.h"
#include "journal/sqlite_db.h"
#include "restarts/journal_rows.h"

namespace quillon::faults {
namespace {

using namespace std::chrono;
using testing_support::ScratchFolder;

double position_of(sim::GatewaySim& gateway, const std::string& symbol) {
  const auto positions = gateway.positions();
  const auto it = positions.find(symbol);
  return it == positions.end() ? 0.0 : it->second.quantity;
}

std::vector<std::string> lines_with(const ChildProcess& bridge, const std::string& part) {
  std::vector<std::string> found;
  for (const auto& line : bridge.stdout_lines()) {
    if (contains(line, part)) found.push_back(line);
  }
  return found;
}

// The first instant of this UTC month, by the clock the bridge reads.
sim::UtcTime this_month_start() {
  const year_month_day today{floor<days>(system_clock::now())};
  return sys_days{today.year() / today.month() / 1};
}

// A journal file that has existed since before this month began, so that it holds the whole
// month: the bridge may then state the month's P&L from it.
std::string journal_from_last_month(const ScratchFolder& folder) {
  const std::string path = folder.file("journal.sqlite");
  FakeClock clock(this_month_start() - hours(24));
  const journal::OpenedJournal opened = journal::open_journal(path, clock);
  EXPECT_TRUE(opened.db != nullptr && opened.problems.empty());
  return path;
}

// The state a kill -9 leaves between a fill line and its mark in the journal.
void forget_fill_mark(const std::string& path, const std::string& exec_id) {
  journal::Db db(path, SQLITE_OPEN_READWRITE);
  const std::string sql =
      "UPDATE executions SET fill_line_written = 0 WHERE exec_id = '" + exec_id + "'";
  db.exec(sql.c_str());
}

// Two UTC days of this month, two days back as the rig's clock stands, or from the month's start.
sim::UtcTime first_day() {
  return std::max<sim::UtcTime>(floor<microseconds>(system_clock::now() - hours(48)),
                                this_month_start() + seconds(1));
}

sim::SimOptions at(sim::UtcTime when) {
  sim::SimOptions options;
  options.clock = when;
  return options;
}

// The realized P&L of the simulator's executions, each once.
double realized_of(const std::vector<sim::SimExecution>& executions) {
  double sum = 0.0;
  for (const auto& e : executions) {
    if (std::fabs(e.realized_pnl) < 1e300) sum += e.realized_pnl;
  }
  return sum;
}

std::string exec_id_of(const std::string& fill_line) {
  return member(fill_line, "exec_id");
}

// The last month figure the bridge has written, as JSON text ("null" or a number).
std::string last_month_figure(const ChildProcess& bridge) {
  const auto accounts = lines_with(bridge, R"({"type": "account")");
  return accounts.empty() ? "" : member(accounts.back(), "realized_pnl_month");
}

// A kill -9 of the bridge, as a crash ends it: the gateway sees the connection go.
void kill_bridge(BridgeRig& rig) {
  rig.bridge().kill(SIGKILL);
  ASSERT_TRUE(rig.bridge().wait_exit().has_value());
  ASSERT_TRUE(rig.sim().wait_for_disconnect());
}

// A bracket (entry 1, stop 2, end-of-day exit 3) whose entry has filled.
void enter_bracket(BridgeRig& rig) {
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 1, "exec_id")")) << rig.bridge().stderr_text();
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim(), "MNQ") == 2; }));
}

TEST(JournalRestart, TheMonthsLossOfAnEarlierDayShowsInANewProcessBeforeAnyTrade) {
  ScratchFolder folder;
  const std::string path = journal_from_last_month(folder);
  const sim::UtcTime day1 = first_day();
  BridgeRig rig(at(day1));
  rig.sim().push_tick("MNQ", 21050.25);
  rig.start_trading({{"QUILLON_JOURNAL", path}});
  enter_bracket(rig);
  rig.sim().push_tick("MNQ", 20000.0);  // through the stop: it sells 2 at a loss
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 2, "exec_id")")) << rig.bridge().stdout_text();
  const double loss = realized_of(rig.sim().executions());
  ASSERT_LT(loss, 0.0);
  ASSERT_TRUE(eventually([&] {
    const std::string figure = last_month_figure(rig.bridge());
    return !figure.empty() && figure != "null" && std::fabs(std::stod(figure) - loss) < 0.006;
  })) << rig.bridge().stdout_text();
  rig.finish();

  // The next day the gateway lists none of yesterday's executions: the figure is the journal's.
  rig.sim().set_clock(day1 + hours(24));
  rig.start_trading({{"QUILLON_JOURNAL", path}});
  // What the start wrote (fills, the month's figure) has all reached the host once a signal has
  // been read: the ready line on stderr comes through another pipe and says nothing of stdout.
  rig.expect_reading_signals();
  const std::string figure = last_month_figure(rig.bridge());
  ASSERT_NE(figure, "null") << rig.bridge().stdout_text() << rig.bridge().stderr_text();
  ASSERT_FALSE(figure.empty());
  EXPECT_NEAR(std::stod(figure), loss, 0.006);
  EXPECT_TRUE(lines_with(rig.bridge(), R"({"type": "fill")").empty());
  rig.finish();
}

// A process started later in the month lists today's executions and their commission reports
// before the month's sum is read from the journal: no `account` line in between shows today's part
// of the month as if it were the whole.
TEST(JournalRestart, ANewProcessShowsNoPartOfTheMonthAsItsFigure) {
  ScratchFolder folder;
  const std::string path = journal_from_last_month(folder);
  const sim::UtcTime day1 = first_day();
  BridgeRig rig(at(day1));
  rig.sim().push_tick("MNQ", 21050.25);
  rig.start_trading({{"QUILLON_JOURNAL", path}});
  enter_bracket(rig);
  rig.sim().push_tick("MNQ", 20000.0);  // yesterday's loss, in the journal only by tomorrow
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 2, "exec_id")")) << rig.bridge().stdout_text();
  rig.finish();

  rig.sim().set_clock(day1 + hours(24));
  rig.sim().push_tick("MNQ", 21050.25);
  rig.start_trading({{"QUILLON_JOURNAL", path}});
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim(), "MNQ") == 2; }));
  rig.sim().push_tick("MNQ", 20500.0);  // today's loss
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim(), "MNQ") == 0; }));
  ASSERT_TRUE(eventually([&] { return lines_with(rig.bridge(), R"("side": "SELL")").size() == 1; }))
      << rig.bridge().stdout_text();
  rig.finish();
  const double month = realized_of(rig.sim().executions());  // both days: the simulator keeps all

  rig.start_trading({{"QUILLON_JOURNAL", path}});
  rig.expect_reading_signals();  // the start's lines are all in
  const auto accounts = lines_with(rig.bridge(), R"({"type": "account")");
  ASSERT_FALSE(accounts.empty());
  for (const auto& line : accounts) {
    const std::string figure = member(line, "realized_pnl_month");
    if (figure == "null") continue;
    EXPECT_NEAR(std::stod(figure), month, 0.006) << line;
  }
  EXPECT_NE(last_month_figure(rig.bridge()), "null");
  rig.finish();
}

// The broker cancels a bracket's stop while no bridge runs. The next process finds only the
// end-of-day exit open; the journal's record of the bracket names the stop that is gone.
TEST(JournalRestart, AStopCancelledWhileNoBridgeRanIsNamedByTheNextProcess) {
  ScratchFolder folder;
  const std::string path = journal_from_last_month(folder);
  BridgeRig rig;
  rig.sim().push_tick("MNQ", 21050.25);
  rig.start_trading({{"QUILLON_JOURNAL", path}});
  enter_bracket(rig);
  ASSERT_TRUE(wait_journal_orders(path, 1, 3));
  ASSERT_NO_FATAL_FAILURE(kill_bridge(rig));
  rig.sim().broker_cancel(2);

  rig.start_trading({{"QUILLON_JOURNAL", path}});
  EXPECT_TRUE(rig.wait_stdout(
      "MNQ position 2 has no working stop (its live exits were not adopted: the exits of entry 1 "
      "are not one stop and one end-of-day order; stop 2 is no longer open)"))
      << rig.bridge().stdout_text();
  rig.finish();
}

TEST(JournalRestart, AStopFilledWhileNoBridgeRanIsWrittenOnceByTheNextProcessOnly) {
  ScratchFolder folder;
  const std::string path = journal_from_last_month(folder);
  BridgeRig rig;
  rig.sim().push_tick("MNQ", 21050.25);
  rig.start_trading({{"QUILLON_JOURNAL", path}});
  enter_bracket(rig);
  rig.finish();

  rig.sim().push_tick("MNQ", 20000.0);  // no bridge runs
  ASSERT_EQ(rig.sim().executions().size(), 2u);
  const std::string stop_exec = rig.sim().executions().back().exec_id;

  rig.start_trading({{"QUILLON_JOURNAL", path}});
  rig.expect_reading_signals();  // the start's lines are all in
  const auto fills = lines_with(rig.bridge(), R"({"type": "fill")");
  ASSERT_EQ(fills.size(), 1u) << rig.bridge().stdout_text();
  EXPECT_TRUE(contains(fills[0], R"("side": "SELL", "qty": 2, "fill_price": 20000.0, )"
                                 R"("order_id": 2, "exec_id": ")" +
                                     stop_exec + "\"}"))
      << fills[0];
  rig.finish();

  rig.start_trading({{"QUILLON_JOURNAL", path}});
  rig.expect_reading_signals();
  EXPECT_TRUE(lines_with(rig.bridge(), R"({"type": "fill")").empty()) << rig.bridge().stdout_text();
  rig.finish();
}

TEST(JournalRestart, AJournalOfGarbageIsMovedAsideAndTradingGoesOnWithoutAMonthFigure) {
  ScratchFolder folder;
  const std::string path = folder.file("journal.sqlite");
  {
    std::ofstream garbage(path);
    garbage << std::string(4096, 'x');
  }
  BridgeRig rig;
  rig.sim().push_tick("MNQ", 21050.25);
  rig.start_trading({{"QUILLON_JOURNAL", path}});
  const auto errors = lines_with(rig.bridge(), R"("status": "error")");
  ASSERT_EQ(errors.size(), 1u) << rig.bridge().stdout_text();
  EXPECT_TRUE(contains(errors[0], path + " is not a database: moved aside to " + path + "."))
      << errors[0];
  EXPECT_TRUE(rig.wait_stderr("is not a database: moved aside to")) << rig.bridge().stderr_text();
  std::size_t aside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
    if (entry.path().filename().string().rfind("journal.sqlite.", 0) == 0) {
      std::ifstream kept(entry.path());
      std::string text;
      std::getline(kept, text);
      aside += text == std::string(4096, 'x') ? 1 : 0;
    }
  }
  EXPECT_EQ(aside, 1u) << "the damaged file is kept, renamed";

  enter_bracket(rig);
  rig.sim().push_tick("MNQ", 20000.0);
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 2, "exec_id")"));
  rig.expect_reading_signals();
  for (const auto& line : lines_with(rig.bridge(), R"({"type": "account")")) {
    EXPECT_EQ(member(line, "realized_pnl_month"), "null") << line;
  }
  rig.finish();
}

TEST(JournalRestart, AnAdoptedExitsFillIsAttributedToItsBracketInTheJournalAndTheReport) {
  ScratchFolder folder;
  const std::string path = journal_from_last_month(folder);
  BridgeRig rig;
  rig.sim().push_tick("MNQ", 21050.25);
  rig.start_trading({{"QUILLON_JOURNAL", path}});
  enter_bracket(rig);
  ASSERT_TRUE(wait_journal_orders(path, 1, 3));
  ASSERT_NO_FATAL_FAILURE(kill_bridge(rig));

  rig.start_trading({{"QUILLON_JOURNAL", path}});
  EXPECT_TRUE(
      rig.wait_stderr("[quillon] The adopted exits of MNQ belong to the bracket of entry 1"))
      << rig.bridge().stderr_text();
  rig.sim().push_tick("MNQ", 20000.0);
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 2, "exec_id")"));
  const std::string exec_id = exec_id_of(lines_with(rig.bridge(), R"("order_id": 2,)").at(0));
  EXPECT_TRUE(rig.wait_stderr("[quillon] Fill " + exec_id.substr(1, exec_id.size() - 2) +
                              " of order 2 belongs to the MNQ bracket of entry 1"))
      << rig.bridge().stderr_text();
  rig.finish();

  // The month as `quillon report` reads it: the orders, both fills (the stop named as its
  // bracket's) and the loss.
  const year_month_day today{floor<days>(system_clock::now())};
  char month[16];
  std::snprintf(month, sizeof month, "%04d-%02u", static_cast<int>(today.year()),
                static_cast<unsigned>(today.month()));
  const double loss = realized_of(rig.sim().executions());
  char loss_text[32];
  std::snprintf(loss_text, sizeof loss_text, "%.2f", loss);
  ChildProcess report(QUILLON_BIN, {"report", "--month", month}, {{"QUILLON_JOURNAL", path}});
  ASSERT_EQ(report.wait_exit(kWait), 0) << report.stderr_text();
  const std::string text = report.stdout_text();
  EXPECT_TRUE(contains(text, "stop of bracket 1")) << text;
  EXPECT_TRUE(contains(text, "entry of bracket 1")) << text;
  EXPECT_TRUE(contains(text, loss_text)) << text;
  ChildProcess csv(QUILLON_BIN, {"report", "--month", month, "--csv"}, {{"QUILLON_JOURNAL", path}});
  ASSERT_EQ(csv.wait_exit(kWait), 0) << csv.stderr_text();
  EXPECT_TRUE(contains(csv.stdout_text(), loss_text)) << csv.stdout_text();
}

TEST(JournalRestart, AFillLineCutOffFromItsMarkByAKillComesOnceMoreWithItsExecId) {
  ScratchFolder folder;
  const std::string path = journal_from_last_month(folder);
  BridgeRig rig;
  rig.sim().push_tick("MNQ", 21050.25);
  rig.start_trading({{"QUILLON_JOURNAL", path}});
  enter_bracket(rig);
  ASSERT_TRUE(wait_fill_line_marked(path, 1));  // the entry's line is not the one cut off
  rig.sim().push_tick("MNQ", 20000.0);
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 2, "exec_id")"));
  // Killed right after the line: its mark may or may not have reached the disk.
  ASSERT_NO_FATAL_FAILURE(kill_bridge(rig));
  const std::string first = lines_with(rig.bridge(), R"("order_id": 2,)").at(0);
  const std::string stop_exec = rig.sim().executions().back().exec_id;
  EXPECT_EQ(exec_id_of(first), "\"" + stop_exec + "\"");
  // The worst case: the mark is lost.
  forget_fill_mark(path, stop_exec);

  rig.start_trading({{"QUILLON_JOURNAL", path}});
  rig.expect_reading_signals();  // the start's lines are all in
  const auto again = lines_with(rig.bridge(), R"({"type": "fill")");
  ASSERT_EQ(again.size(), 1u) << rig.bridge().stdout_text();
  EXPECT_EQ(exec_id_of(again[0]), exec_id_of(first)) << "a host drops the repeat by its exec_id";
  rig.finish();

  rig.start_trading({{"QUILLON_JOURNAL", path}});
  rig.expect_reading_signals();
  EXPECT_TRUE(lines_with(rig.bridge(), R"({"type": "fill")").empty());
  rig.finish();
}

}  // namespace
}  // namespace quillon::faults
