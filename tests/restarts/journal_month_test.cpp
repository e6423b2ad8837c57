// The month figure at its edges, through the real binary against the simulator: the scope of the
// month when two client IDs share one journal, and an execution time written in the zone of the
// gateway's login, which the journal and the report keep as the execution's own instant.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "faults/fault_rig.h"
#include "journal/journal_open.h"
#include "journal/scratch_folder.h"

namespace quillon::faults {
namespace {

using namespace std::chrono;
using testing_support::ScratchFolder;

std::vector<std::string> lines_with(const ChildProcess& bridge, const std::string& part) {
  std::vector<std::string> found;
  for (const auto& line : bridge.stdout_lines()) {
    if (contains(line, part)) found.push_back(line);
  }
  return found;
}

double position_of(sim::GatewaySim& gateway, const std::string& symbol) {
  const auto positions = gateway.positions();
  const auto it = positions.find(symbol);
  return it == positions.end() ? 0.0 : it->second.quantity;
}

sim::UtcTime month_start_of(sim::UtcTime t) {
  const year_month_day day{floor<days>(t)};
  return sys_days{day.year() / day.month() / 1};
}

// A journal that has existed since before the month of `when` began: it holds that month whole.
std::string journal_from_before(const ScratchFolder& folder, sim::UtcTime when) {
  const std::string path = folder.file("journal.sqlite");
  FakeClock clock(month_start_of(when) - hours(24));
  const journal::OpenedJournal opened = journal::open_journal(path, clock);
  EXPECT_TRUE(opened.db != nullptr && opened.problems.empty());
  return path;
}

std::string last_month_figure(const ChildProcess& bridge) {
  const auto accounts = lines_with(bridge, R"({"type": "account")");
  return accounts.empty() ? "" : member(accounts.back(), "realized_pnl_month");
}

bool month_figure_is(const ChildProcess& bridge, double expected) {
  const std::string figure = last_month_figure(bridge);
  return !figure.empty() && figure != "null" && std::fabs(std::stod(figure) - expected) < 0.006;
}

// The realized P&L of the simulator's executions of one client ID, each once.
double realized_of_client(const std::vector<sim::SimExecution>& executions, int client_id) {
  double sum = 0.0;
  for (const auto& e : executions) {
    if (e.client_id == client_id && std::fabs(e.realized_pnl) < 1e300) sum += e.realized_pnl;
  }
  return sum;
}

// libfaketime, which moves the bridge's wall clock (the soak's way); empty when not installed.
std::string faketime_library() {
  std::error_code ec;
  for (const auto& dir : std::filesystem::directory_iterator("/usr/lib", ec)) {
    const std::filesystem::path lib = dir.path() / "faketime" / "libfaketimeMT.so.1";
    if (std::filesystem::exists(lib, ec)) return lib.string();
  }
  return "";
}

// The bridge's wall clock stands at `t` (libfaketime's absolute form, read as UTC); written aside
// and renamed, so that the bridge never reads half a file.
void set_bridge_clock(const std::string& file, sim::UtcTime t) {
  {
    std::ofstream out(file + ".new", std::ios::trunc);
    const auto whole = floor<seconds>(t);
    const year_month_day day{floor<days>(whole)};
    const hh_mm_ss<seconds> time{whole - floor<days>(whole)};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d\n",
                  static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                  static_cast<unsigned>(day.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    out << text;
  }
  std::filesystem::rename(file + ".new", file);
}

// A bracket entered at 21050.25 and stopped out at `stop_price`: the `sells`-th SELL line.
void stopped_out(BridgeRig& rig, double stop_price, std::size_t sells) {
  rig.sim().push_tick("MNQ", 21050.25);
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim(), "MNQ") == 2; }))
      << rig.bridge().stderr_text();
  rig.sim().push_tick("MNQ", stop_price);
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim(), "MNQ") == 0; }));
  ASSERT_TRUE(eventually([&] {
    return lines_with(rig.bridge(), R"("side": "SELL")").size() == sells;
  })) << rig.bridge().stdout_text();
}

// One bridge with `client_id` buys 2 MNQ at 21050.25 and is stopped out at `stop_price`.
void lose_on_a_bracket(BridgeRig& rig, const std::string& path, const std::string& client_id,
                       double stop_price) {
  rig.sim().push_tick("MNQ", 21050.25);
  rig.start_trading({{"QUILLON_JOURNAL", path}, {"IB_CLIENT_ID", client_id}});
  ASSERT_NO_FATAL_FAILURE(stopped_out(rig, stop_price, 1));
}

// Two bridges of one account with client IDs 7 and 8 share a journal: each one's month is its own
// executions', live and after a restart alike, as the gateway's execution query is scoped.
TEST(JournalMonth, EachClientIdShowsItsOwnMonthLiveAndAfterARestart) {
  ScratchFolder folder;
  const sim::UtcTime day1 =
      std::max<sim::UtcTime>(floor<microseconds>(system_clock::now() - hours(48)),
                             month_start_of(floor<microseconds>(system_clock::now())) + seconds(1));
  const std::string path = journal_from_before(folder, day1);
  sim::SimOptions options;
  options.clock = day1;
  BridgeRig rig(options);

  ASSERT_NO_FATAL_FAILURE(lose_on_a_bracket(rig, path, "7", 20000.0));
  const double loss7 = realized_of_client(rig.sim().executions(), 7);
  ASSERT_LT(loss7, 0.0);
  EXPECT_TRUE(eventually([&] { return month_figure_is(rig.bridge(), loss7); }))
      << rig.bridge().stdout_text();
  rig.finish();

  ASSERT_NO_FATAL_FAILURE(lose_on_a_bracket(rig, path, "8", 20500.0));
  const double loss8 = realized_of_client(rig.sim().executions(), 8);
  ASSERT_LT(loss8, 0.0);
  ASSERT_GT(std::fabs(loss8 - loss7), 1.0);
  EXPECT_TRUE(eventually([&] { return month_figure_is(rig.bridge(), loss8); }))
      << rig.bridge().stdout_text();
  rig.finish();

  // The next day the gateway lists nothing of yesterday: each figure is the journal's.
  rig.sim().set_clock(day1 + hours(24));
  for (const auto& [client, loss] : {std::pair{"7", loss7}, std::pair{"8", loss8}}) {
    rig.start_trading({{"QUILLON_JOURNAL", path}, {"IB_CLIENT_ID", client}});
    // The start's lines have all reached the host once a signal has been read (the ready line on
    // stderr comes through another pipe).
    rig.expect_reading_signals();
    EXPECT_TRUE(month_figure_is(rig.bridge(), loss))
        << "client " << client << ": " << rig.bridge().stdout_text();
    rig.finish();
  }
}

// A gateway that writes execution times in its login's zone ("... US/Eastern"): the journal keeps
// each execution at its own instant, not at the moment it came, and the report shows that.
TEST(JournalMonth, AnExecutionTimeInTheGatewaysZoneIsTheExecutionsOwnInstant) {
  ScratchFolder folder;
  sim::SimOptions options;
  options.execution_time_zone = "US/Eastern";
  // The rig's simulator clock stands two days before the bridge's: an execution journaled when it
  // came would be two days off.
  const std::string path =
      journal_from_before(folder, floor<microseconds>(system_clock::now() - hours(72)));
  BridgeRig rig(options);
  rig.sim().push_tick("MNQ", 21050.25);
  rig.start_trading({{"QUILLON_JOURNAL", path}});
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 1, "exec_id")")) << rig.bridge().stdout_text();
  rig.finish();
  ASSERT_EQ(rig.sim().executions().size(), 1u);
  const sim::UtcTime executed = rig.sim().executions().front().time;

  const year_month_day day{floor<days>(executed)};
  const hh_mm_ss<seconds> time{floor<seconds>(executed - floor<days>(executed))};
  char month[16];
  char when[64];
  std::snprintf(month, sizeof month, "%04d-%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()));
  std::snprintf(when, sizeof when, "%s-%02u %02d:%02d:%02d  MNQ", month,
                static_cast<unsigned>(day.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
  ChildProcess report(QUILLON_BIN, {"report", "--month", month}, {{"QUILLON_JOURNAL", path}});
  ASSERT_EQ(report.wait_exit(kWait), 0) << report.stderr_text();
  EXPECT_TRUE(contains(report.stdout_text(), when)) << when << "\n" << report.stdout_text();
}

// A bridge that runs across the end of March: at the first instant of April its figure starts
// anew (an account line says 0.0 though the gateway says nothing), and April's first loss is
// the figure, not March's plus it.
TEST(JournalMonth, ABridgeRunningAcrossTheMonthsEndStartsTheNewMonthAtItsFirstInstant) {
  const std::string faketime = faketime_library();
  if (faketime.empty()) GTEST_SKIP() << "libfaketime is not installed (scripts/setup.sh)";
  ScratchFolder folder;
  const sim::UtcTime april = sys_days{year{2026} / 4 / 1};
  const std::string path = journal_from_before(folder, april - hours(24));
  const std::string clock_file = folder.file("faketime");
  // 14:00 in New York on 31 March: the end-of-day exits wait for 15:59.
  set_bridge_clock(clock_file, april - hours(6));
  sim::SimOptions options;
  options.clock = april - hours(6);
  BridgeRig rig(options);
  rig.sim().push_tick("MNQ", 21050.25);
  rig.start_trading({{"QUILLON_JOURNAL", path},
                     {"TZ", "UTC"},
                     {"LD_PRELOAD", faketime},
                     {"FAKETIME_TIMESTAMP_FILE", clock_file},
                     {"FAKETIME_NO_CACHE", "1"},
                     {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}});
  ASSERT_NO_FATAL_FAILURE(stopped_out(rig, 20000.0, 1));
  const double march = realized_of_client(rig.sim().executions(), 7);
  ASSERT_LT(march, 0.0);
  ASSERT_TRUE(eventually([&] { return month_figure_is(rig.bridge(), march); }))
      << rig.bridge().stdout_text();

  // The line of the new month is awaited itself: an account line of March's (the stop's
  // commission report, say) may still come after the clock has moved.
  rig.sim().set_clock(april);
  set_bridge_clock(clock_file, april);
  EXPECT_TRUE(eventually([&] { return last_month_figure(rig.bridge()) == "0.0"; }))
      << rig.bridge().stdout_text();

  // 10:00 in New York on 1 April.
  rig.sim().set_clock(april + hours(14));
  set_bridge_clock(clock_file, april + hours(14));
  ASSERT_NO_FATAL_FAILURE(stopped_out(rig, 20550.0, 2));
  const double april_loss = realized_of_client(rig.sim().executions(), 7) - march;
  ASSERT_LT(april_loss, 0.0);
  EXPECT_TRUE(eventually([&] { return month_figure_is(rig.bridge(), april_loss); }))
      << rig.bridge().stdout_text();
  rig.finish();
}

}  // namespace
}  // namespace quillon::faults
