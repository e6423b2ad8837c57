// The roll while the bridge runs, through the real binary against the simulator: the bridge's
// wall clock (libfaketime, from a timestamp file this test rewrites) and the simulator's cross
// the March third Friday together, and June trades at a carry premium over March.
#include <gtest/gtest.h>

#include "seams/fake_wall_clock.h"
#include "seams/seams_rig.h"

namespace quillon::seams {
namespace {

using namespace std::chrono;

std::vector<std::string> market_data_months(BridgeRig& rig) {
  std::vector<std::string> months;
  for (const auto& r : rig.sim().requests("reqMktData")) {
    months.push_back(r.field("lastTradeDateOrContractMonth"));
  }
  return months;
}

// Flat across the roll, from Thursday 10:00 New York to the third Friday's 10:00 (the local date
// decides, UTC here): before it the bridge follows March, on the third Friday June.
// Expected: market data for June is asked for while running and March's stays; the host's ticks
// follow June; a new entry trades June and its stop is measured from June's price, 150 points
// over March's (the fault it guards against: no June data until a reconnection, and the June
// stop measured from the last March tick, 150 points too low).
TEST(FrontMonthRoll, ARollWhileRunningSubscribesTheNewMonthAndMeasuresItsStopFromIt) {
  if (!FakeWallClock::available()) GTEST_SKIP() << "libfaketime is not installed";
  const sim::UtcTime before_roll = sys_days{year{2026} / March / 19} + hours{14};
  FakeWallClock wall;
  wall.set(before_roll);
  sim::SimOptions o;
  o.clock = before_roll;
  o.positions_per_month = true;
  o.month_carry = {{"202606", 150.0}};
  BridgeRig rig(o);
  rig.start_trading(wall.env());
  ASSERT_EQ(market_data_months(rig), std::vector<std::string>{"202603"});
  rig.sim().push_tick("MNQ", 21050.25);
  ASSERT_TRUE(rig.wait_stdout(R"({"type": "tick", "contract": "MNQ", "price": 21050.25})"));

  const sim::UtcTime after_roll = sys_days{year{2026} / March / 20} + hours{14};
  rig.sim().set_clock(after_roll);
  wall.set(after_roll);
  EXPECT_TRUE(rig.sim().wait_for([](const std::vector<sim::Request>& log) {
    int n = 0;
    for (const auto& r : log) n += r.name == "reqMktData" ? 1 : 0;
    return n >= 2;
  })) << rig.bridge().stderr_text();
  EXPECT_EQ(market_data_months(rig), (std::vector<std::string>{"202603", "202606"}));
  EXPECT_TRUE(rig.sim().requests("cancelMktData").empty());
  EXPECT_TRUE(rig.wait_stderr("Front month now 202606 (was 202603)")) << rig.bridge().stderr_text();
  // A new New York day: its session hours are asked for again (in the text protocol: the
  // protobuf one does not ask for contract details).
  if (testing::suite_server_version() < 201) {
    EXPECT_TRUE(rig.sim().wait_for_requests("reqContractDetails", 2, kWait));
  }

  // One market move: March at 21060.25, June 150 over it. The host hears June's.
  rig.sim().push_tick("MNQ", 21060.25);
  EXPECT_TRUE(rig.wait_stdout(R"({"type": "tick", "contract": "MNQ", "price": 21210.25})", 5s))
      << rig.bridge().stdout_text();
  EXPECT_EQ(rig.count_lines(true, R"("price": 21060.25)"), 0u);

  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  EXPECT_TRUE(rig.wait_stderr("Bracket entry BUY 2 MNQ @ MKT  stop=20736.25"))
      << rig.bridge().stderr_text();
  ASSERT_TRUE(rig.sim().wait_for_requests("placeOrder", 3, kWait));
  for (const auto& r : rig.sim().requests("placeOrder")) {
    EXPECT_EQ(r.field("lastTradeDateOrContractMonth"), "202606");
  }
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim()) == 2; }));
  flush_reports(rig);
  EXPECT_TRUE(status_lines_with(rig, "it triggers at once").empty());
  expect_repeat_ends_at_target(rig, 1, 2);
  rig.finish();
}

}  // namespace
}  // namespace quillon::seams
