// Orders in flight that must settle on the gateway's evidence, through the real binary against the
// simulator: an entry filled while the bridge was away, a reconnected gateway with no trace of the
// bracket, orders the gateway never read, executions told twice, a position that comes after the
// account values, a bracket with a refused order. Each ends with the host's signal repeated:
// nothing to do, the target held.
#include <gtest/gtest.h>

#include "seams/seams_rig.h"

namespace quillon::seams {
namespace {

// The entry works (held by the gateway) when the connection drops; it fills while the bridge is
// away, so no orderStatus for it ever arrives; the stop then fills after the reconnection. Flat is
// flat: a signal for 0 has nothing to do.
// Expected: no order after the stop's fill, position 0 (the fault it guards against: "taken as 2"
// and SELL 2).
TEST(InFlight, AnEntryFilledWhileAwaySettlesOnTheExecutionsAndThePosition) {
  sim::SimOptions o;
  o.hold_market_fills = true;
  BridgeRig rig(o);
  rig.sim().push_tick("MNQ", 21050.25);
  rig.start_trading({{"IB_RECONNECT", "1"}});
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.sim().wait_for_requests("placeOrder", 3, kWait));
  ASSERT_TRUE(eventually([&] { return working_orders(rig.sim()).size() == 3; }));

  rig.sim().restart(2500ms);
  ASSERT_TRUE(rig.wait_stdout(faults::kClosedStatus));
  rig.sim().hold_market_fills(false);  // the entry fills while nobody is connected
  ASSERT_EQ(position_of(rig.sim()), 2);
  ASSERT_TRUE(rig.wait_stderr(kReconnected)) << rig.bridge().stderr_text();
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 1, "exec_id")")) << rig.bridge().stdout_text();

  rig.sim().push_tick("MNQ", 20500.0);  // through the stop
  ASSERT_EQ(position_of(rig.sim()), 0);
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 2, "exec_id")")) << rig.bridge().stdout_text();
  ASSERT_TRUE(
      rig.wait_stdout(R"({"type": "positions", "positions": [{"contract": "MNQ", "qty": 0}]})"));
  expect_repeat_ends_at_target(rig, 0, 0);
  EXPECT_EQ(rig.count_lines(false, "taken as"), 0u) << rig.bridge().stderr_text();
  expect_repeat_ends_at_target(rig, 0, 0);
  rig.finish();
}

// The connection drops with the whole bracket written and none of it read: the reconnected gateway
// has no trace of it. The host hears that the orders were lost, and the signal repeated enters
// again, with its stop.
// Expected: a stdout status naming the lost orders; the repeat enters a new bracket (the fault it
// guards against: a silent "No action needed").
TEST(InFlight, ABracketTheReconnectedGatewayNeverSawIsLostAndEnteredAgain) {
  BridgeRig rig;
  rig.start_trading({{"IB_RECONNECT", "1"}});
  rig.sim().drop_orders_then_close(1, 3);
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stdout(faults::kClosedStatus));
  ASSERT_TRUE(rig.wait_stderr(kReconnected)) << rig.bridge().stderr_text();
  ASSERT_TRUE(rig.wait_lines(true, R"("status": "running")", 2)) << rig.bridge().stdout_text();
  ASSERT_TRUE(rig.sim().orders().empty());
  EXPECT_TRUE(eventually([&] { return !status_lines_with(rig, "lost").empty(); }))
      << rig.bridge().stdout_text();

  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim()) == 2; }))
      << rig.bridge().stderr_text();
  EXPECT_EQ(working_orders(rig.sim()).size(), 2u);  // the new bracket's stop and exit
  expect_repeat_ends_at_target(rig, 1, 2);
  rig.finish();
}

// The bracket's entry was read (held until its chain transmits, and gone with the connection, as
// untransmitted orders at IB); its stop and end-of-day exit were written just before the
// connection dropped and never read, so the gateway's next valid ID comes back below them. They are
// reported lost in the disconnection, never "sent", and the signal repeated enters again. Expected:
// one stdout status naming stop 2 as lost, then a new bracket (the fault it guards against:
// nothing, the bracket stays in flight and the repeat is a silent "No action needed").
TEST(InFlight, OrdersTheGatewayNeverReadAreReportedLostNotSent) {
  BridgeRig rig;
  rig.start_trading({{"IB_RECONNECT", "1"}});
  rig.sim().drop_orders_then_close(2, 2);
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stdout(faults::kClosedStatus));
  ASSERT_TRUE(rig.wait_stderr(kReconnected)) << rig.bridge().stderr_text();
  ASSERT_TRUE(rig.wait_lines(true, R"("status": "running")", 2)) << rig.bridge().stdout_text();
  ASSERT_TRUE(rig.sim().orders().empty());  // the entry never transmitted went with its connection
  ASSERT_EQ(position_of(rig.sim()), 0);

  EXPECT_TRUE(eventually([&] {
    for (const auto& l : status_lines_with(rig, "lost")) {
      if (contains(l, "2")) return true;
    }
    return false;
  })) << rig.bridge().stdout_text();
  EXPECT_TRUE(status_lines_with(rig, "2 sent").empty()) << rig.bridge().stdout_text();
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  EXPECT_TRUE(eventually([&] { return position_of(rig.sim()) == 2; }))
      << rig.bridge().stderr_text();
  expect_repeat_ends_at_target(rig, 1, 2);
  rig.finish();
}

// A gateway repeats the entry's execution with the same execId, live or in the reconnection's
// list (the stop's is told once). It is one execution: one fill line, and once the stop has closed
// the position the signal repeated enters again.
// Expected: a new bracket after the stop's fill (the fault it guards against: the entry counts
// twice, its record never settles, and the repeat is "No action needed" while flat).
TEST(InFlight, AnExecutionToldTwiceCountsOnce) {
  const struct {
    const char* name;
    bool live;  // else in the list of a reconnection, the entry having filled while away
  } cases[] = {{"live", true}, {"in the reconnection's list", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimOptions o;
    o.repeat_live_executions = c.live;
    o.repeat_listed_executions = !c.live;
    o.hold_market_fills = !c.live;
    BridgeRig rig(o);
    rig.sim().push_tick("MNQ", 21050.25);
    rig.start_trading({{"IB_RECONNECT", "1"}});
    ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
    ASSERT_TRUE(rig.sim().wait_for_requests("placeOrder", 3, kWait));
    if (!c.live) {
      ASSERT_TRUE(eventually([&] { return working_orders(rig.sim()).size() == 3; }));
      rig.sim().restart(2500ms);
      ASSERT_TRUE(rig.wait_stdout(faults::kClosedStatus));
      rig.sim().hold_market_fills(false);
      ASSERT_TRUE(rig.wait_stderr(kReconnected)) << rig.bridge().stderr_text();
    }
    ASSERT_TRUE(rig.wait_stdout(R"("order_id": 1, "exec_id")")) << rig.bridge().stdout_text();
    ASSERT_TRUE(rig.wait_stdout(R"({"contract": "MNQ", "qty": 2})"));
    flush_reports(rig);
    EXPECT_EQ(rig.count_lines(true, R"("order_id": 1, "exec_id")"), 1u)
        << rig.bridge().stdout_text();
    rig.sim().repeat_executions(false, false);

    rig.sim().push_tick("MNQ", 20500.0);  // through the stop
    ASSERT_TRUE(rig.wait_stdout(R"("order_id": 2, "exec_id")")) << rig.bridge().stdout_text();
    ASSERT_TRUE(
        rig.wait_stdout(R"({"type": "positions", "positions": [{"contract": "MNQ", "qty": 0}]})"));
    ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
    EXPECT_TRUE(eventually([&] { return position_of(rig.sim()) == 2; }))
        << rig.bridge().stderr_text();
    expect_repeat_ends_at_target(rig, 1, 2);
    rig.finish();
  }
}

// The account download's position comes 2 s after its account values, and the host sends its
// signal on the first "running": the position held (short 2, the target of -1) is known before
// the signal is traded.
// Expected: nothing sent, short 2 (the fault it guards against: a second bracket, short 4).
TEST(InFlight, APositionLaterThanTheAccountValuesIsKnownBeforeTheFirstSignal) {
  sim::SimOptions o;
  o.download_portfolio_delay = 2000ms;
  BridgeRig rig(o);
  rig.sim().add_position("MNQ", -2, 21000.0);
  rig.start_trading();
  ASSERT_TRUE(rig.write(signal_line("MNQ", -1)));
  ASSERT_TRUE(rig.wait_stdout(R"({"contract": "MNQ", "qty": -2})"));
  flush_reports(rig);
  EXPECT_TRUE(rig.sim().requests("placeOrder").empty()) << rig.bridge().stderr_text();
  EXPECT_EQ(position_of(rig.sim()), -2);
  expect_repeat_ends_at_target(rig, -1, -2);
  rig.finish();
}

// The stop fills while the gateway restarts, and the reconnected gateway sends the positions two
// seconds after the account values. A close written at once must be compared with the new
// download, not with the position held before the connection dropped.
// Expected: nothing sent after the stop, flat (the fault it guards against: SELL 2, short 2).
TEST(InFlight, APositionChangedWhileAwayIsKnownBeforeTheFirstSignalAfterTheReconnection) {
  sim::SimOptions o;
  o.download_portfolio_delay = 2000ms;
  BridgeRig rig(o);
  rig.sim().push_tick("MNQ", 21050.25);
  rig.start_trading({{"IB_RECONNECT", "1"}});
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 1, "exec_id")")) << rig.bridge().stdout_text();

  rig.sim().restart(2500ms);
  ASSERT_TRUE(rig.wait_stdout(faults::kClosedStatus));
  const std::size_t running = rig.count_lines(true, R"("status": "running")");
  rig.sim().push_tick("MNQ", 20500.0);  // through the stop, while nobody is connected
  ASSERT_EQ(position_of(rig.sim()), 0);
  ASSERT_TRUE(rig.wait_stderr(kReconnected)) << rig.bridge().stderr_text();
  ASSERT_TRUE(rig.write(signal_line("MNQ", 0)));
  ASSERT_TRUE(rig.wait_lines(true, R"("status": "running")", running + 1))
      << rig.bridge().stdout_text();
  flush_reports(rig);
  EXPECT_EQ(rig.sim().requests("placeOrder").size(), 3u) << rig.bridge().stderr_text();
  EXPECT_EQ(position_of(rig.sim()), 0);
  expect_repeat_ends_at_target(rig, 0, 0);
  rig.finish();
}

// The gateway refuses one order of the bracket's chain. Refused, the end-of-day exit (the chain's
// last order, which carries the transmit flag) never releases the entry: nothing is held, and the
// signal repeated enters again. Refused, the stop leaves the entry transmitted and filled: the
// signal repeated has nothing to do.
TEST(InFlight, ABracketWithARefusedOrderEndsAtTheTarget) {
  const struct {
    const char* name;
    std::size_t refused;  // 2: the stop, 3: the end-of-day exit
    double after_refusal;
  } cases[] = {{"the end-of-day exit", 3, 0}, {"the stop", 2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BridgeRig rig;
    rig.start_trading();
    rig.sim().reject_order(c.refused, 201, "Order rejected - reason: refused for the test");
    ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
    ASSERT_TRUE(rig.wait_stdout(" refused by IB: error 201")) << rig.bridge().stdout_text();
    flush_reports(rig);
    ASSERT_EQ(position_of(rig.sim()), c.after_refusal);

    ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
    EXPECT_TRUE(eventually([&] { return position_of(rig.sim()) == 2; }))
        << rig.bridge().stderr_text();
    expect_repeat_ends_at_target(rig, 1, 2);
    rig.finish();
  }
}

// A burst of flips against a gateway whose position update comes long after each fill: the host
// writes each signal once the previous order's fill line is out, before the position it leaves
// is reported. The flip back is computed from the filled order, not from the stale report, whether
// the fill is told by its execution and orderStatus or by the execution alone.
// Expected: the flip back sends its order of 4 and the account ends at the host's target (the
// fault it guards against: "No action needed" against the stale report, the position left wrong).
TEST(InFlight, AFlipBackBeforeThePositionUpdateOfTheFlipIsTraded) {
  const struct {
    const char* name;
    int from;
    bool omit_fill_status;
  } cases[] = {{"long to short and back", 1, false},
               {"short to long and back", -1, false},
               {"long to short and back, told by the executions alone", 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimOptions o;
    o.portfolio_delay = 3000ms;
    o.omit_fill_status = c.omit_fill_status;
    BridgeRig rig(o);
    rig.sim().push_tick("MNQ", 21050.25);
    rig.start_trading();
    const std::string qty = std::to_string(2 * c.from);
    ASSERT_TRUE(rig.write(signal_line("MNQ", c.from)));
    ASSERT_TRUE(rig.wait_stdout(R"({"contract": "MNQ", "qty": )" + qty + "}"))
        << rig.bridge().stdout_text();

    ASSERT_TRUE(rig.write(signal_line("MNQ", -c.from)));
    ASSERT_TRUE(rig.wait_stdout(R"("order_id": 4, "exec_id")")) << rig.bridge().stdout_text();
    ASSERT_TRUE(rig.write(signal_line("MNQ", c.from)));  // the flip's position not yet reported
    ASSERT_TRUE(rig.wait_stdout(R"("order_id": 5, "exec_id")")) << rig.bridge().stderr_text();
    // Computed while the flip's position was still unreported: from its target.
    const std::string flipped = std::to_string(-2 * c.from);
    EXPECT_EQ(rig.count_lines(false, "Position of MNQ taken as " + flipped +
                                         ", the target of orders in flight (reported " + qty + ")"),
              1u)
        << rig.bridge().stderr_text();
    EXPECT_EQ(rig.count_lines(false, "No action needed"), 0u) << rig.bridge().stderr_text();
    EXPECT_EQ(rig.sim().requests("placeOrder").size(), 5u) << rig.bridge().stderr_text();
    EXPECT_TRUE(eventually([&] { return position_of(rig.sim()) == 2 * c.from; }));
    ASSERT_TRUE(rig.wait_lines(true, R"({"contract": "MNQ", "qty": )" + qty + "}", 2))
        << rig.bridge().stdout_text();
    expect_repeat_ends_at_target(rig, c.from, 2 * c.from);
    rig.finish();
  }
}

// A burst of three flips against a gateway whose position updates lag the fills, each still in
// order: the first update (short, after the first flip) comes once all three flips have filled,
// and shows the very position the three leave; the second (long, after the flip back) is then
// already stale. A signal written while the second is the latest report is computed from the
// orders' target until the update after the last execution has come.
// Expected: the fourth signal (long again) sends BUY 4 and the account ends long 2 (the fault it
// guards against: the first update settles the flips, the second is taken as the position, "No
// action needed for MNQ: target=2 current=2" while the account is short 2).
TEST(InFlight, AnUpdateShowingTheTargetBeforeTheLastExecutionIsReportedSettlesNothing) {
  sim::SimOptions o;
  o.portfolio_delay = 4000ms;
  BridgeRig rig(o);
  rig.sim().push_tick("MNQ", 21050.25);
  rig.start_trading();
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stdout(R"({"contract": "MNQ", "qty": 2})")) << rig.bridge().stdout_text();

  ASSERT_TRUE(rig.write(signal_line("MNQ", -1)));
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 4, "exec_id")")) << rig.bridge().stdout_text();
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 5, "exec_id")")) << rig.bridge().stdout_text();
  rig.sim().set_portfolio_delay(30000ms);  // the third flip's update comes after the test
  ASSERT_TRUE(rig.write(signal_line("MNQ", -1)));
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 6, "exec_id")")) << rig.bridge().stdout_text();
  // The first update (short), then the second (long again), now the latest report.
  ASSERT_TRUE(eventually([&] {
    bool shorted = false;
    for (const auto& l : rig.bridge().stdout_lines()) {
      shorted = shorted || contains(l, R"({"contract": "MNQ", "qty": -2})");
      if (shorted && contains(l, R"({"contract": "MNQ", "qty": 2})")) return true;
    }
    return false;
  })) << rig.bridge().stdout_text();
  ASSERT_EQ(position_of(rig.sim()), -2);

  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 7, "exec_id")")) << rig.bridge().stderr_text();
  EXPECT_EQ(rig.count_lines(false, "No action needed"), 0u) << rig.bridge().stderr_text();
  EXPECT_EQ(position_of(rig.sim()), 2);
  rig.finish();
}

}  // namespace
}  // namespace quillon::seams
