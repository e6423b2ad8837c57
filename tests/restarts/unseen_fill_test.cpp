// Fills no bridge saw and the gateway no longer lists: a bracket exit that filled while no bridge
// ran (or during a gateway restart) and whose day is over at the gateway by the next connection.
// The next connection names it in one status line, the month figure is null from then on in the
// month (never a wrong number), later processes say so again and `quillon report` shows the gap;
// a gateway whose trade log lists more days gives the fill back as an ordinary fill line. The real
// binary against the simulator, whose clock crosses its own midnight (New York).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "faults/fault_rig.h"
#include "journal/journal_open.h"
#include "journal/scratch_folder.h"

namespace quillon::faults {
namespace {

using namespace std::chrono;
using testing_support::ScratchFolder;

constexpr const char* kEodGap =
    "MNQ end-of-day exit (order 3) or stop (order 2) of bracket 1, SELL 2, ended while no bridge "
    "was connected and the gateway no longer lists its execution: position 2 -> 0; "
    "realized_pnl_month is null until the month is over (the fill's realized P&L is not known)";
constexpr const char* kStillNull =
    "realized_pnl_month stays null until the month is over: the journal holds a fill no bridge "
    "saw (MNQ end-of-day exit (order 3) or stop (order 2) of bracket 1, SELL 2)";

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

sim::UtcTime this_month_start() {
  const year_month_day today{floor<days>(system_clock::now())};
  return sys_days{today.year() / today.month() / 1};
}

std::string this_month_text() {
  const year_month_day today{floor<days>(system_clock::now())};
  char month[16];
  std::snprintf(month, sizeof month, "%04d-%02u", static_cast<int>(today.year()),
                static_cast<unsigned>(today.month()));
  return month;
}

// A journal that has existed since before this month began: it may state the month's figure.
std::string journal_from_last_month(const ScratchFolder& folder) {
  const std::string path = folder.file("journal.sqlite");
  FakeClock clock(this_month_start() - hours(24));
  const journal::OpenedJournal opened = journal::open_journal(path, clock);
  EXPECT_TRUE(opened.db != nullptr && opened.problems.empty());
  return path;
}

// A gateway day of this month two days back (or the month's first second), so that the next
// gateway day is still in it.
sim::UtcTime first_day() {
  return std::max<sim::UtcTime>(floor<microseconds>(system_clock::now() - hours(48)),
                                this_month_start() + seconds(1));
}

std::string last_month_figure(const ChildProcess& bridge) {
  const auto accounts = lines_with(bridge, R"({"type": "account")");
  return accounts.empty() ? "" : member(accounts.back(), "realized_pnl_month");
}

double realized_of(const std::vector<sim::SimExecution>& executions) {
  double sum = 0.0;
  for (const auto& e : executions) {
    if (std::fabs(e.realized_pnl) < 1e300) sum += e.realized_pnl;
  }
  return sum;
}

// A bracket (entry 1, stop 2, end-of-day exit 3) of 2 MNQ whose entry has filled; the host then
// closes the bridge before its exits fire, and the end-of-day exit fills at its close with no
// bridge connected.
void bracket_left_to_its_close(BridgeRig& rig, const std::string& path) {
  rig.sim().push_tick("MNQ", 21050.25);
  rig.start_trading({{"QUILLON_JOURNAL", path}});
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 1, "exec_id")")) << rig.bridge().stderr_text();
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim(), "MNQ") == 2; }));
  rig.finish();
  rig.sim().push_tick("MNQ", 20950.0);  // a loss, above the stop
  ASSERT_TRUE(rig.sim().fill_order(3));
  ASSERT_EQ(position_of(rig.sim(), "MNQ"), 0);
  ASSERT_EQ(rig.sim().executions().size(), 2u);
}

sim::SimOptions at(sim::UtcTime when, int trade_log_days = 1) {
  sim::SimOptions options;
  options.clock = when;
  options.trade_log_days = trade_log_days;
  return options;
}

TEST(UnseenFill, AnExitFilledAfterTheHostClosedTheBridgeIsToldAndTheMonthIsNullNotWrong) {
  ScratchFolder folder;
  const std::string path = journal_from_last_month(folder);
  const sim::UtcTime day1 = first_day();
  BridgeRig rig(at(day1));
  ASSERT_NO_FATAL_FAILURE(bracket_left_to_its_close(rig, path));
  rig.sim().set_clock(day1 + hours(24));  // past the gateway's midnight: the fill is not listed

  rig.start_trading({{"QUILLON_JOURNAL", path}});
  EXPECT_TRUE(rig.wait_stdout(kEodGap)) << rig.bridge().stdout_text();
  rig.expect_reading_signals();
  EXPECT_EQ(rig.count_lines(true, "ended while no bridge was connected"), 1u);
  // No account line of this process shows a number for the month: it would be wrong.
  for (const auto& line : lines_with(rig.bridge(), R"({"type": "account")")) {
    EXPECT_EQ(member(line, "realized_pnl_month"), "null") << line;
  }
  EXPECT_FALSE(lines_with(rig.bridge(), R"({"type": "account")").empty());
  rig.finish();

  // A later process of the same month keeps the figure null and says why; the gap is told once.
  rig.start_trading({{"QUILLON_JOURNAL", path}});
  EXPECT_TRUE(rig.wait_stdout(kStillNull)) << rig.bridge().stdout_text();
  rig.expect_reading_signals();
  EXPECT_EQ(rig.count_lines(true, "ended while no bridge was connected"), 0u);
  EXPECT_EQ(last_month_figure(rig.bridge()), "null");
  rig.finish();

  ChildProcess report(QUILLON_BIN, {"report", "--month", this_month_text()},
                      {{"QUILLON_JOURNAL", path}});
  ASSERT_EQ(report.wait_exit(kWait), 0) << report.stderr_text();
  const std::string text = report.stdout_text();
  EXPECT_TRUE(contains(text, "Month  ")) << text;
  EXPECT_TRUE(contains(text, "not known")) << text;
  EXPECT_TRUE(contains(text, "Gaps (fills no bridge saw")) << text;
  ChildProcess csv(QUILLON_BIN, {"report", "--month", this_month_text(), "--csv"},
                   {{"QUILLON_JOURNAL", path}});
  ASSERT_EQ(csv.wait_exit(kWait), 0) << csv.stderr_text();
  bool total_empty = false;
  for (const auto& line : csv.stdout_lines()) {
    if (contains(line, ",total,"))
      total_empty = line.size() >= 2 && line.substr(line.size() - 2) == ",\r";
  }
  EXPECT_TRUE(total_empty) << csv.stdout_text();
  EXPECT_TRUE(contains(text, "MNQ end-of-day exit (order 3) or stop (order 2) of bracket 1"))
      << text;
}

TEST(UnseenFill, ATradeLogOfTwoDaysGivesTheFillBackAsAnOrdinaryFillLine) {
  ScratchFolder folder;
  const std::string path = journal_from_last_month(folder);
  const sim::UtcTime day1 = first_day();
  BridgeRig rig(at(day1, 2));
  ASSERT_NO_FATAL_FAILURE(bracket_left_to_its_close(rig, path));
  rig.sim().set_clock(day1 + hours(24));
  const std::string eod_exec = rig.sim().executions().back().exec_id;

  rig.start_trading({{"QUILLON_JOURNAL", path}});
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 3, "exec_id": ")" + eod_exec + "\"}"))
      << rig.bridge().stdout_text();
  rig.expect_reading_signals();
  EXPECT_EQ(rig.count_lines(true, "ended while no bridge was connected"), 0u)
      << rig.bridge().stdout_text();
  const std::string figure = last_month_figure(rig.bridge());
  ASSERT_FALSE(figure.empty());
  ASSERT_NE(figure, "null") << rig.bridge().stdout_text();
  EXPECT_NEAR(std::stod(figure), realized_of(rig.sim().executions()), 0.006);
  rig.finish();
}

// An entry the gateway refused takes its exits with it (error 135 for each: their parent is not
// found), with no status report of their own. They ended then, seen: a later process, with the
// account moved by other orders meanwhile, must not take them for exits that filled unseen.
TEST(UnseenFill, TheExitsOfARefusedEntryAreNoGapForALaterProcess) {
  ScratchFolder folder;
  const std::string path = journal_from_last_month(folder);
  const sim::UtcTime day1 = first_day();
  BridgeRig rig(at(day1));
  rig.sim().push_tick("MNQ", 21050.25);
  rig.start_trading({{"QUILLON_JOURNAL", path}});
  rig.sim().reject_order(1, 201, "Order rejected - reason:test refusal", false);
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stderr("error 135")) << rig.bridge().stderr_text();
  ASSERT_TRUE(eventually([&] { return rig.count_lines(false, "refused by IB: error 135") == 2; }))
      << rig.bridge().stderr_text();
  // The host sends it again; this bracket (4, 5, 6) fills and its exits work.
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 4, "exec_id")")) << rig.bridge().stderr_text();
  rig.finish();
  // Another client sells the 2 while no bridge runs: the account is flat, unlike what this
  // client's own executions since the first bracket add up to.
  rig.sim().fill_for_other_client("MNQ", "SELL", 2);
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim(), "MNQ") == 0; }));
  rig.sim().set_clock(day1 + hours(24));

  rig.start_trading({{"QUILLON_JOURNAL", path}});
  rig.expect_reading_signals();
  // (Bracket 4's end-of-day exit, a DAY order the gateway's new day ended, is gone while its
  // position changed: that one is told, as the evidence cannot say whether it filled.)
  EXPECT_EQ(rig.count_lines(true, "of bracket 1, SELL 2, ended while no bridge"), 0u)
      << rig.bridge().stdout_text();
  rig.finish();
}

// The gateway's daily restart spans its midnight while the bridge keeps running; the stop fills
// while it is down. The reconnection names it, and the month figure turns null.
TEST(UnseenFill, AStopFilledDuringAGatewayRestartAcrossMidnightIsToldOnReconnection) {
  ScratchFolder folder;
  const std::string path = journal_from_last_month(folder);
  const sim::UtcTime day1 = first_day();
  BridgeRig rig(at(day1));
  rig.sim().push_tick("MNQ", 21050.25);
  rig.start_trading({{"QUILLON_JOURNAL", path}, {"IB_RECONNECT", "1"}});
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 1, "exec_id")")) << rig.bridge().stderr_text();
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim(), "MNQ") == 2; }));

  rig.sim().restart(3500ms);
  ASSERT_TRUE(rig.wait_stdout(kClosedStatus));
  rig.sim().push_tick("MNQ", 20000.0);  // through the stop, with no client connected
  ASSERT_EQ(position_of(rig.sim(), "MNQ"), 0);
  rig.sim().set_clock(day1 + hours(24));

  ASSERT_TRUE(rig.wait_stderr("[quillon] Reconnected to IB Gateway (attempt "))
      << rig.bridge().stderr_text();
  EXPECT_TRUE(rig.wait_stdout(
      "MNQ end-of-day exit (order 3) or stop (order 2) of bracket 1, SELL 2, ended while no "
      "bridge was connected and the gateway no longer lists its execution: position 2 -> 0;"))
      << rig.bridge().stdout_text();
  ASSERT_TRUE(rig.wait_lines(true, R"("status": "running")", 2)) << rig.bridge().stdout_text();
  rig.expect_reading_signals();
  EXPECT_EQ(rig.count_lines(true, "ended while no bridge was connected"), 1u);
  EXPECT_EQ(last_month_figure(rig.bridge()), "null") << rig.bridge().stdout_text();
  // The reconnection's open-order list shows neither exit working (the stop filled, the OCA
  // cancelled the end-of-day exit): they endanger nothing, so none is cancelled or said to be
  // about to open a position; their end is the unseen-end line above.
  EXPECT_EQ(rig.count_lines(true, "would open a short position"), 0u) << rig.bridge().stdout_text();
  EXPECT_TRUE(rig.sim().requests("cancelOrder").empty()) << rig.bridge().stderr_text();
  rig.finish();
}

}  // namespace
}  // namespace quillon::faults
