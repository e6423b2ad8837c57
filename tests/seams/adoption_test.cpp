// Orders found at the gateway on connection, through the real binary against the simulator: the
// adoption of live exits racing a signal, exits cancelled while the bridge was away or after it
// adopted them, and working orders of another client ID on a symbol the bridge trades. Each ends
// with the host's signal repeated: nothing to do, the target held.
#include <gtest/gtest.h>

#include <algorithm>

#include "seams/seams_rig.h"

namespace quillon::seams {
namespace {

// A signal's sweep waits on the open-order list when the connection drops; the reconnection's
// adoption asks for the list again and its end, 1 s late, ends the sweep's wait too. Adoption must
// not erase the exits the bracket has just recorded: the close cancels them and sells 2.
// Expected: flat with no working order after the close (the fault it guards against: SELL 2 only;
// stop and end-of-day exit left working, as the race goes).
TEST(Adoption, TheReconnectionsAdoptionNeverErasesTheExitsOfANewBracket) {
  BridgeRig rig;
  rig.start_trading({{"IB_RECONNECT", "1"}});
  rig.sim().set_open_orders_reply(sim::OpenOrdersReply::Late, 1000ms);
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.sim().wait_for_requests("reqOpenOrders", 2, kWait));  // the bracket's sweep
  rig.sim().close_connection();
  ASSERT_TRUE(rig.wait_stderr(kReconnected)) << rig.bridge().stderr_text();
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim()) == 2; }))
      << rig.bridge().stderr_text();
  ASSERT_TRUE(rig.wait_lines(true, R"("status": "running")", 2));
  rig.sim().set_open_orders_reply(sim::OpenOrdersReply::Normal);

  ASSERT_TRUE(rig.write(signal_line("MNQ", 0)));
  EXPECT_TRUE(eventually([&] { return position_of(rig.sim()) == 0; }));
  EXPECT_TRUE(eventually([&] { return working_orders(rig.sim()).empty(); }))
      << rig.bridge().stderr_text();
  expect_repeat_ends_at_target(rig, 0, 0);
  rig.finish();
}

// The stop is cancelled at the gateway while the bridge is away; after the reconnection only the
// end-of-day exit is live. The host hears of the unprotected position on stdout, not only stderr.
// Expected: a stdout status about MNQ's exits (the fault it guards against: "Live exits for MNQ not
// adopted" on stderr only).
TEST(Adoption, AStopCancelledWhileAwayReachesStdout) {
  BridgeRig rig;
  rig.start_trading({{"IB_RECONNECT", "1"}});
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 1, "exec_id")")) << rig.bridge().stdout_text();
  rig.sim().restart(2500ms);
  ASSERT_TRUE(rig.wait_stdout(faults::kClosedStatus));
  rig.sim().broker_cancel(2);  // nobody hears of it
  ASSERT_TRUE(rig.wait_stderr(kReconnected)) << rig.bridge().stderr_text();
  ASSERT_TRUE(rig.wait_stderr("Live exits for MNQ not adopted")) << rig.bridge().stderr_text();
  EXPECT_TRUE(eventually([&] {
    for (const auto& l : status_lines_with(rig, "MNQ position 2 has no working stop")) {
      if (contains(l, R"("status": "error")") && contains(l, "stop 2 is no longer open")) {
        return true;
      }
    }
    return false;
  })) << rig.bridge().stdout_text();
  expect_repeat_ends_at_target(rig, 1, 2);
  rig.finish();
}

// A bridge restarted adopts the exits of the bracket its predecessor entered; the broker then
// cancels the adopted stop. Adopted exits are followed like the bridge's own orders: the same
// stdout lines.
// Expected: "MNQ position 2 has no working stop ..." on stdout (the fault it guards against: stderr
// only).
TEST(Adoption, ABrokerCancelOfAnAdoptedStopReachesStdout) {
  BridgeRig rig;
  rig.start_trading();
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 1, "exec_id")")) << rig.bridge().stdout_text();
  rig.finish();

  rig.start_trading();  // the next process, the same client ID
  ASSERT_TRUE(rig.wait_stderr("Adopted live bracket exits for MNQ: stop=2 eod=3"))
      << rig.bridge().stderr_text();
  rig.sim().broker_cancel(2);
  ASSERT_TRUE(rig.wait_stderr("code=202")) << rig.bridge().stderr_text();
  // A stop's cancel while its sibling works is told once the gateway has answered a request sent
  // after it (the sibling's fill, had it caused the cancel, would have come first).
  EXPECT_TRUE(eventually([&] {
    return !status_lines_with(rig, "MNQ position 2 has no working stop").empty();
  })) << rig.bridge().stdout_text();
  expect_repeat_ends_at_target(rig, 1, 2);
  rig.finish();
}

// A bridge started before under another client ID left a bracket's stop working on a symbol this
// one trades. The bridge asks for every open order of the account and tells the host.
// Expected: reqAllOpenOrders at connection and a stdout status naming MNQ and client 3 (today:
// neither).
TEST(Adoption, WorkingOrdersOfAnotherClientIdAreReported) {
  BridgeRig rig;
  sim::SimOrder stop;
  stop.order_id = 5;
  stop.client_id = 3;
  stop.contract.symbol = "MNQ";
  stop.contract.expiry = "202606";
  stop.action = "SELL";
  stop.quantity = 2;
  stop.order_type = "STP";
  stop.aux_price = 20000.0;
  stop.tif = "GTC";
  stop.oca_group = "aq_MNQ_4";
  rig.sim().add_other_client_order(stop);
  rig.start_trading();
  EXPECT_TRUE(rig.sim().wait_for_requests("reqAllOpenOrders", 1, kWait));
  EXPECT_TRUE(eventually([&] {
    for (const auto& l : status_lines_with(rig, "MNQ")) {
      if (contains(l, "client") && contains(l, "3")) return true;
    }
    return false;
  })) << rig.bridge().stdout_text();
  // The bridge trades on; the other client's stop is left alone.
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim()) == 2; }));
  expect_repeat_ends_at_target(rig, 1, 2);
  const auto working = working_orders(rig.sim());
  EXPECT_NE(std::find(working.begin(), working.end(), 5), working.end());
  rig.finish();
}

}  // namespace
}  // namespace quillon::seams
