// The gateway drops the connection at the three moments that hurt most: in the middle of a
// bracket, while a stale-order sweep waits for its answer, and before the first order ID. After
// each the bridge is in the state the host relies on: a connection error on stdout, signals still
// read, exit 0 at the end of input (or exit 1 when the session never started), no line lost.
#include <gtest/gtest.h>

#include "faults/fault_rig.h"

namespace quillon::faults {
namespace {

TEST(GatewayCloses, BetweenTheSecondAndThirdOrderOfABracket) {
  BridgeRig rig;
  rig.start_trading();
  // The bracket's requests are the sweep's reqOpenOrders and three placeOrder; the gateway reads
  // the sweep and two orders, then drops the connection before the third.
  rig.sim().close_after_requests(3);
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));

  ASSERT_TRUE(rig.wait_stdout(kClosedStatus)) << rig.bridge().stdout_text();
  ASSERT_TRUE(rig.wait_stderr("Bracket entry BUY 2 MNQ @ MKT")) << rig.bridge().stderr_text();
  const auto orders = rig.sim().requests("placeOrder");
  ASSERT_EQ(orders.size(), 2u);
  // Entry and stop arrived held (transmit off), so without the third order nothing went live.
  for (const auto& o : orders) EXPECT_EQ(o.field("transmit"), "0") << o.summary();
  EXPECT_TRUE(rig.sim().executions().empty());
  EXPECT_EQ(rig.count_lines(true, R"("type": "fill")"), 0u);

  rig.expect_reading_signals();
  rig.finish();
  EXPECT_EQ(rig.sim().connections(), 1) << "the bridge does not reconnect";
}

TEST(GatewayCloses, WhileASweepWaitsForTheOpenOrderList) {
  BridgeRig rig;
  rig.start_trading();
  rig.sim().set_open_orders_reply(sim::OpenOrdersReply::Never);
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  // The start-up's own open-order query, then the sweep's.
  ASSERT_TRUE(rig.sim().wait_for_requests("reqOpenOrders", 2, kWait));
  rig.sim().close_connection();

  ASSERT_TRUE(rig.wait_stdout(kClosedStatus)) << rig.bridge().stdout_text();
  // The sweep runs to its time-out and the entry goes on: its first order meets a closed client,
  // refused as "Not connected", and the chain stops there. The host reads which orders went out.
  ASSERT_TRUE(rig.wait_stderr("Bracket entry BUY 2 MNQ @ MKT")) << rig.bridge().stderr_text();
  EXPECT_TRUE(rig.wait_stdout(
      R"({"type": "status", "status": "error", "message": "Bracket for MNQ cut short: entry 1 not sent (error 504: Not connected), stop 2 not sent, end-of-day exit 3 not sent; nothing was transmitted"})"))
      << rig.bridge().stdout_text();
  EXPECT_EQ(rig.count_lines(false, "code=504: Not connected"), 1u) << rig.bridge().stderr_text();
  EXPECT_TRUE(rig.sim().requests("placeOrder").empty());

  rig.expect_reading_signals();
  rig.finish();
}

TEST(GatewayCloses, SignalsAfterTheCloseAreRefusedAtOnceEachWithItsOwnLine) {
  BridgeRig rig;
  rig.start_trading();
  const std::size_t requests_before = rig.sim().requests().size();
  rig.sim().close_connection();
  ASSERT_TRUE(rig.wait_stdout(kClosedStatus)) << rig.bridge().stdout_text();

  // Two signals that would each have swept and placed orders; each is refused by itself. The
  // second is written once the first is answered, so that it does not supersede the first.
  const std::string refused =
      R"({"type": "status", "status": "blocked", "message": "Not connected to IB Gateway: signal for MNQ not sent"})";
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_lines(true, refused, 1)) << rig.bridge().stdout_text();
  ASSERT_TRUE(rig.write(signal_line("MNQ", -1)));
  ASSERT_TRUE(rig.wait_lines(true, refused, 2)) << rig.bridge().stdout_text();
  EXPECT_EQ(
      rig.count_lines(false, "[quillon] Not connected to IB Gateway: signal for MNQ not sent"), 2u);
  rig.expect_reading_signals();

  // No request was tried: the client would have logged a "Not connected" report for each, and the
  // sweep would have waited for an open-order list that cannot come. (Shutdown's own requests
  // still meet the closed client below.)
  EXPECT_EQ(rig.count_lines(false, "code=504"), 0u) << rig.bridge().stderr_text();
  EXPECT_EQ(rig.count_lines(false, "Bracket entry"), 0u);
  EXPECT_EQ(rig.count_lines(true, refused), 2u);
  rig.finish();
  EXPECT_EQ(rig.sim().requests().size(), requests_before);
}

TEST(GatewayCloses, DuringStartUpBeforeTheFirstOrderId) {
  sim::SimOptions options;
  options.send_next_valid_id = false;
  BridgeRig rig(options);
  rig.spawn();
  ASSERT_TRUE(rig.sim().wait_for_requests("startApi", 1, kWait));
  rig.sim().close_connection();

  // No order ID can come any more: the start-up fails with the time-out status, stdin is never
  // read and the exit status is 1.
  const std::optional<int> status = rig.bridge().wait_exit(kWait);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1);
  const auto out = rig.bridge().stdout_lines();
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), kTimedOutStatus);
  EXPECT_EQ(rig.count_lines(false, kReadyLine), 0u);
  EXPECT_TRUE(rig.sim().requests("reqAccountUpdates").empty());
  rig.expect_stdout_whole();
}

}  // namespace
}  // namespace quillon::faults
