// Every signal the bridge refuses is a row of the journal, whichever check refused it, and
// `quillon report` counts them: the real binary against the simulator, and the report program
// over the file it leaves.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "faults/fault_rig.h"
#include "journal/scratch_folder.h"
#include "journal/sqlite_db.h"

namespace quillon::faults {
namespace {

using namespace std::chrono;
using testing_support::ScratchFolder;

std::vector<std::string> refusal_reasons(const std::string& path) {
  journal::Db db(path, SQLITE_OPEN_READONLY);
  journal::Statement s(db, "SELECT reason FROM refusals ORDER BY time_us");
  std::vector<std::string> reasons;
  while (s.step()) reasons.push_back(s.column_text(0));
  return reasons;
}

TEST(RefusalRows, EveryRefusedSignalIsARowAndTheReportCountsThem) {
  ScratchFolder folder;
  const std::string path = folder.file("journal.sqlite");
  BridgeRig rig;
  // The positions come 3 s after the account values: a signal meanwhile is refused.
  rig.sim().set_download_delay(3s);
  rig.spawn({{"QUILLON_JOURNAL", path}, {"MAX_POSITION", "2"}});
  ASSERT_TRUE(rig.wait_stderr(kReadyLine)) << rig.bridge().stderr_text();
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stdout("Positions not known yet")) << rig.bridge().stdout_text();
  ASSERT_TRUE(rig.wait_stdout(R"("status": "running")")) << rig.bridge().stdout_text();
  rig.sim().set_download_delay(0ms);

  ASSERT_TRUE(rig.write(signal_line("ZZZ", 1)));
  ASSERT_TRUE(rig.wait_stdout("Signal dropped: ZZZ not in CONTRACTS"));
  ASSERT_TRUE(rig.write(signal_line("MNQ", 2)));  // 4 contracts
  ASSERT_TRUE(rig.wait_stdout("is beyond MAX_POSITION=2")) << rig.bridge().stdout_text();
  // No tick has come and the signal names no price: no stop can be placed.
  ASSERT_TRUE(rig.write(R"({"contract": "MNQ", "position": 1})"
                        "\n"));
  ASSERT_TRUE(rig.wait_stdout("No price for MNQ: bracket entry not sent"))
      << rig.bridge().stdout_text();
  rig.sim().close_connection();
  ASSERT_TRUE(rig.wait_stdout("Connection to IB Gateway closed"));
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stdout("Not connected to IB Gateway: signal for MNQ not sent"))
      << rig.bridge().stdout_text();
  rig.finish();

  // A margin budget of 0.1 % carries no MNQ contract: every signal is blocked.
  rig.spawn({{"QUILLON_JOURNAL", path}, {"RISK_PCT", "0.001"}});
  ASSERT_TRUE(rig.wait_stderr(kReadyLine)) << rig.bridge().stderr_text();
  ASSERT_TRUE(rig.wait_stdout(R"("status": "blocked")")) << rig.bridge().stdout_text();
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stderr("Blocking signal for MNQ")) << rig.bridge().stderr_text();
  rig.finish();

  const std::vector<std::string> reasons = refusal_reasons(path);
  ASSERT_EQ(reasons.size(), 6u) << ::testing::PrintToString(reasons);
  EXPECT_TRUE(contains(reasons[0], "Positions not known yet")) << reasons[0];
  EXPECT_TRUE(contains(reasons[1], "Signal dropped: ZZZ not in CONTRACTS")) << reasons[1];
  EXPECT_TRUE(contains(reasons[2], "beyond MAX_POSITION=2")) << reasons[2];
  EXPECT_TRUE(contains(reasons[3], "No price for MNQ")) << reasons[3];
  EXPECT_TRUE(contains(reasons[4], "Not connected to IB Gateway")) << reasons[4];
  EXPECT_TRUE(contains(reasons[5], "margin budget")) << reasons[5];

  const year_month_day today{floor<days>(system_clock::now())};
  char month[16];
  std::snprintf(month, sizeof month, "%04d-%02u", static_cast<int>(today.year()),
                static_cast<unsigned>(today.month()));
  ChildProcess report(QUILLON_BIN, {"report", "--month", month, "--csv"},
                      {{"QUILLON_JOURNAL", path}});
  ASSERT_EQ(report.wait_exit(kWait), 0) << report.stderr_text();
  // account,date,orders,fills,refusals,realized_pnl: no order, no fill, six refusals.
  EXPECT_TRUE(contains(report.stdout_text(), ",total,0,0,6,0.00")) << report.stdout_text();
}

}  // namespace
}  // namespace quillon::faults
