// The reconnection's own seams, through the real binary against a gateway that answers late: each
// list settles on the evidence of its own connection and its own time. An order sent after the
// reconnection's open-order query cannot be judged by that query's list; a stop refused while its
// entry executed in full is named even when no Filled status comes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "seams/seams_rig.h"

namespace quillon::seams {
namespace {

TEST(ReconnectionSeams, AnOrderSentAfterTheReconnectionsQueryIsNotJudgedByItsList) {
  BridgeRig rig;
  rig.sim().push_tick("MNQ", 21050.25);
  rig.start_trading({{"IB_RECONNECT", "1"}});
  // Every open-order list of the reconnection comes 10 s late: the exit adoption gives up on it
  // (3 s, then 3 s for every client's orders), signals are taken, and the bracket below goes out
  // before the reconnection's own list ends. Its entry works unfilled meanwhile, so that all three
  // orders are still on their way when that list ends.
  rig.sim().set_open_orders_reply(sim::OpenOrdersReply::Late, std::chrono::seconds(10));
  rig.sim().restart(std::chrono::milliseconds(300));
  ASSERT_TRUE(rig.wait_stdout(faults::kClosedStatus));
  ASSERT_TRUE(rig.wait_stderr(kReconnected)) << rig.bridge().stderr_text();
  ASSERT_TRUE(rig.wait_lines(true, R"("status": "running")", 2)) << rig.bridge().stdout_text();
  rig.sim().hold_market_fills(true);
  // What the gateway says of the bracket's orders comes after that list's end.
  rig.sim().set_order_reports_delay(std::chrono::seconds(5));
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.sim().wait_for_requests("placeOrder", 3, kWait)) << rig.bridge().stderr_text();
  // The reconnection's lists, asked for before the bracket, end now, and so do the sweep's.
  rig.sim().set_open_orders_reply(sim::OpenOrdersReply::Normal);
  rig.sim().set_order_reports_delay(std::chrono::milliseconds(0));
  ASSERT_TRUE(eventually([&] { return !rig.sim().late_frames_pending(); }));
  flush_reports(rig, "late lists");
  EXPECT_TRUE(status_lines_with(rig, "lost in the disconnection").empty())
      << rig.bridge().stdout_text();
  rig.sim().hold_market_fills(false);
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim()) == 2; }));
  // The bridge still follows the bracket's exits: the broker cancelling the stop is told, with
  // the position it leaves unprotected.
  const std::vector<long> ids = faults::placed_ids(rig.bridge().stderr_lines());
  ASSERT_EQ(ids.size(), 3u) << rig.bridge().stderr_text();
  rig.sim().broker_cancel(ids[1]);
  EXPECT_TRUE(rig.wait_stdout("MNQ position 2 has no working stop (order " +
                              std::to_string(ids[1]) + " cancelled"))
      << rig.bridge().stdout_text();
  EXPECT_TRUE(status_lines_with(rig, "lost in the disconnection").empty())
      << rig.bridge().stdout_text();
  rig.finish();
}

// A list the old connection still owed (its query gave up on it) is not charged to the next one:
// the reconnection's adoption takes its own list, and so does the sweep after it.
TEST(ReconnectionSeams, AListEndOwedByTheClosedConnectionIsNotChargedToTheNext) {
  BridgeRig rig;
  rig.sim().push_tick("MNQ", 21050.25);
  rig.start_trading({{"IB_RECONNECT", "1"}});
  rig.sim().set_open_orders_reply(sim::OpenOrdersReply::Never);
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));  // its sweep gives up on the list after 3 s
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim()) == 2; }));
  rig.sim().set_open_orders_reply(sim::OpenOrdersReply::Normal);
  rig.sim().restart(std::chrono::milliseconds(300));
  ASSERT_TRUE(rig.wait_stdout(faults::kClosedStatus));
  ASSERT_TRUE(rig.wait_stderr(kReconnected)) << rig.bridge().stderr_text();
  ASSERT_TRUE(rig.wait_lines(true, R"("status": "running")", 2)) << rig.bridge().stdout_text();
  EXPECT_EQ(rig.count_lines(false, "The open-order list did not end within"), 0u)
      << rig.bridge().stderr_text();
  // The close's sweep gets its list: nothing stale is left, the exits are cancelled, flat.
  ASSERT_TRUE(rig.write(signal_line("MNQ", 0)));
  EXPECT_TRUE(eventually([&] { return position_of(rig.sim()) == 0; }));
  EXPECT_TRUE(eventually([&] { return working_orders(rig.sim()).empty(); }));
  rig.finish();
}

TEST(ReconnectionSeams, AStopRefusedWhileItsEntryExecutedWithoutAFilledStatusIsNamed) {
  sim::SimOptions o;
  o.omit_fill_status = true;
  o.reject_orders.push_back({2, 201, "Order rejected - reason: stop price out of range"});
  BridgeRig rig(o);
  rig.sim().push_tick("MNQ", 21050.25);
  rig.start_trading();
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 1, "exec_id")")) << rig.bridge().stdout_text();
  // The account holds the entry's 2 contracts with no stop: the host must hear why.
  EXPECT_TRUE(rig.wait_stdout(
      error_status("MNQ position 2 has no working stop (order 2 refused: error 201: Order "
                   "rejected - reason: stop price out of range)")))
      << rig.bridge().stdout_text();
  EXPECT_EQ(position_of(rig.sim()), 2);
  EXPECT_EQ(status_lines_with(rig, "no working stop").size(), 1u);
  rig.finish();
}

}  // namespace
}  // namespace quillon::seams
