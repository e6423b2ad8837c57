// A restart of the bridge while its last bracket's exits still work at the gateway: the new
// process adopts them from the open-order list, so the next change of position cancels them and
// the account ends at the target, never beyond it. Exits it cannot recognise are swept before a
// change of a held position. The real binary, twice, against one simulator.
#include <gtest/gtest.h>

#include <csignal>

#include "faults/fault_rig.h"
#include "sim/place_frame.h"
#include "sim/raw_client.h"

namespace quillon::faults {
namespace {

double position_of(sim::GatewaySim& gateway, const std::string& symbol) {
  const auto positions = gateway.positions();
  const auto it = positions.find(symbol);
  return it == positions.end() ? 0.0 : it->second.quantity;
}

std::string status_of(sim::GatewaySim& gateway, long order_id) {
  for (const auto& o : gateway.orders()) {
    if (o.order_id == order_id) return o.status();
  }
  return "";
}

// The host loses the bridge without a word (a crash, a kill): no cancel, no disconnect.
void kill_bridge(BridgeRig& rig) {
  rig.bridge().kill(SIGKILL);
  ASSERT_TRUE(rig.bridge().wait_exit().has_value());
  ASSERT_TRUE(rig.sim().wait_for_disconnect());
}

TEST(BridgeRestart, LiveExitsAreAdoptedAndAReversalEndsAtTheTarget) {
  BridgeRig rig;
  rig.sim().push_tick("MNQ", 21050.25);
  rig.start_trading();
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));  // long 2: entry 1, stop 2, end-of-day exit 3
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim(), "MNQ") == 2; }));
  kill_bridge(rig);
  EXPECT_EQ(status_of(rig.sim(), 2), "Submitted");
  EXPECT_EQ(status_of(rig.sim(), 3), "PreSubmitted");

  rig.start_trading();
  EXPECT_EQ(rig.count_lines(false,
                            "[quillon] Adopted live bracket exits for MNQ: stop=2 eod=3 "
                            "oca=aq_MNQ_1"),
            1u)
      << rig.bridge().stderr_text();
  // The reversal: the old exits go first, then one order for the difference.
  ASSERT_TRUE(rig.write(signal_line("MNQ", -1)));
  ASSERT_TRUE(
      rig.wait_stderr("[quillon] Placing SELL 4 MNQ @ MKT  (target=-2, current=2)  "
                      "orderId=4"))
      << rig.bridge().stderr_text();
  EXPECT_EQ(rig.count_lines(false, "[quillon] Cancelling bracket exits for MNQ: stop=2 eod=3"), 1u);
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim(), "MNQ") == -2; }));
  EXPECT_EQ(status_of(rig.sim(), 2), "Cancelled");
  EXPECT_EQ(status_of(rig.sim(), 3), "Cancelled");

  // The price falls through the old stop: nothing more executes and the position stays at the
  // target (the old stop would have sold 2 more). The simulator fills on the tick at once.
  rig.sim().push_tick("MNQ", 20000.0);
  EXPECT_EQ(rig.sim().executions().size(), 2u);
  EXPECT_EQ(position_of(rig.sim(), "MNQ"), -2);
  EXPECT_TRUE(
      rig.wait_stdout(R"({"type": "positions", "positions": [{"contract": "MNQ", "qty": -2}]})"));
  rig.finish();
}

TEST(BridgeRestart, AHeldPositionWithoutKnownExitsIsSweptBeforeItChanges) {
  BridgeRig rig;
  rig.sim().push_tick("MNQ", 21050.25);
  rig.sim().add_position("MNQ", 2, 21000.0);
  {
    // A stop placed under the bridge's client ID by some earlier session, in no bracket of ours.
    sim::test::RawClient other(rig.sim().port());
    other.connect_api(7);
    ASSERT_TRUE(other.wait_for_id("9"));
    other.send(sim::test::place_frame(
        {.id = 50, .action = "SELL", .type = "STP", .qty = "2", .aux = "20500", .tif = "GTC"}));
    ASSERT_TRUE(
        other.wait_for([](const sim::test::Frame& f) { return f[0] == "3" && f[1] == "50"; }));
  }
  ASSERT_TRUE(rig.sim().wait_for_disconnect());

  rig.start_trading();
  EXPECT_EQ(rig.count_lines(false, "Adopted live bracket exits"), 0u);
  ASSERT_TRUE(rig.write(signal_line("MNQ", -1)));
  ASSERT_TRUE(rig.wait_stderr("[quillon] Placing SELL 4 MNQ @ MKT  (target=-2, current=2)"))
      << rig.bridge().stderr_text();
  const auto err = rig.bridge().stderr_lines();
  const auto at = [&](const std::string& line) {
    return std::find(err.begin(), err.end(), line) - err.begin();
  };
  const auto cancelling =
      at("[quillon] Cancelling pending order 50 for MNQ before position change");
  const auto cancelled = at("[quillon] Cancelled 1 stale order(s) for MNQ before position change");
  ASSERT_LT(cancelled, static_cast<long>(err.size())) << rig.bridge().stderr_text();
  EXPECT_LT(cancelling, cancelled);
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim(), "MNQ") == -2; }));
  EXPECT_EQ(status_of(rig.sim(), 50), "Cancelled");

  // The sweep saw every open order of MNQ: the next change goes out without another one.
  const std::size_t queries = rig.sim().requests("reqOpenOrders").size();
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stderr("[quillon] Placing BUY 4 MNQ @ MKT  (target=2, current=-2)"))
      << rig.bridge().stderr_text();
  EXPECT_EQ(rig.sim().requests("reqOpenOrders").size(), queries);
  rig.finish();
}

}  // namespace
}  // namespace quillon::faults
