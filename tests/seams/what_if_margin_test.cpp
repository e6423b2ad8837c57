// Margins from the gateway (MARGIN_SOURCE=gateway) through the real binary against the simulator:
// the what-if order's figure sizes the entry, it is asked once per trading day (a new one at 18:00
// New York exactly), the table stands in with one status line when the gateway refuses it and
// the gateway's figure returns with one more, and the what-if order is nobody's order on stdout.
#include <gtest/gtest.h>

#include "seams/fake_wall_clock.h"
#include "seams/seams_rig.h"

namespace quillon::seams {
namespace {

using namespace std::chrono;

std::vector<sim::Request> what_if_orders(BridgeRig& rig) {
  std::vector<sim::Request> found;
  for (const auto& r : rig.sim().requests("placeOrder")) {
    if (r.field("whatIf") == "1") found.push_back(r);
  }
  return found;
}

// No stdout line names the what-if order as an order: no fill, no order line, no lost order.
void expect_no_line_names(BridgeRig& rig, long id) {
  const std::string as_fill = R"("order_id": )" + std::to_string(id) + ",";
  const std::string as_order = "Order " + std::to_string(id) + " ";
  for (const auto& line : rig.bridge().stdout_lines()) {
    EXPECT_FALSE(contains(line, as_fill)) << line;
    EXPECT_FALSE(contains(line, as_order)) << line;
  }
  for (const auto& o : rig.sim().orders()) EXPECT_NE(o.order_id, id) << "placed at the gateway";
}

// The demo account (NLV 1,100,000, RISK_PCT 0.01: a budget of 11,000) with the simulator's MNQ
// margin at 10,000: the table's 5,400 sizes 2, the gateway's 10,000 sizes 1.
// Expected: with MARGIN_SOURCE=gateway one what-if order for 1 MNQ of the front month goes out
// (the fault it guards against: sizing from the table whatever the gateway says); without it,
// none, and the entry is the table's 2.
TEST(WhatIfMargin, TheGatewaysFigureSizesTheEntryAndTheWhatIfOrderIsNoOrder) {
  struct Case {
    const char* source;  // nullptr: unset
    int size;
  };
  // The protobuf placeOrder carries no what-if flag: there the bridge asks nothing, and the table
  // stands in with its line, rather than place a real order for what it meant as a question.
  const bool protobuf = testing::suite_server_version() >= 201;
  for (const Case c : {Case{"gateway", protobuf ? 2 : 1}, Case{nullptr, 2}, Case{"table", 2}}) {
    SCOPED_TRACE(c.source ? c.source : "unset");
    sim::SimOptions o;
    o.what_if_margins["MNQ"] = 10000.0;
    BridgeRig rig(o);
    faults::EnvChanges env;
    if (c.source != nullptr) env.emplace("MARGIN_SOURCE", c.source);
    rig.start_trading(env);
    const std::string fallback =
        "Initial margin of MNQ from the bridge's table (5,400 USD): no what-if order is sent "
        "(this connection's placeOrder does not carry the what-if flag";
    const bool asks = c.source != nullptr && std::string(c.source) == "gateway";
    if (asks && protobuf) {
      ASSERT_TRUE(eventually([&] { return rig.count_lines(true, fallback) == 1; }))
          << rig.bridge().stdout_text();
    }
    if (c.size == 1) {
      ASSERT_TRUE(rig.wait_stderr(
          "Initial margin of MNQ from IB Gateway's what-if order 1: 10,000 USD (the table's is "
          "5,400 USD)"))
          << rig.bridge().stderr_text();
    }
    ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
    ASSERT_TRUE(rig.wait_stderr("Bracket entry BUY " + std::to_string(c.size) + " MNQ @ MKT"))
        << rig.bridge().stderr_text();
    ASSERT_TRUE(eventually([&] { return position_of(rig.sim()) == c.size; }));
    flush_reports(rig);
    const std::vector<sim::Request> asked = what_if_orders(rig);
    if (c.size == 2) {
      EXPECT_TRUE(asked.empty());
      // Nothing but the bracket reached the gateway.
      EXPECT_EQ(rig.sim().requests("placeOrder").size(), 3u);
      if (asks) {
        EXPECT_EQ(rig.count_lines(true, fallback), 1u);
      }
    } else {
      ASSERT_EQ(asked.size(), 1u);
      const sim::Request& w = asked.front();
      EXPECT_EQ(w.field("orderId"), "1");
      EXPECT_EQ(w.field("action"), "BUY");
      EXPECT_EQ(w.field("totalQuantity"), "1");
      EXPECT_EQ(w.field("symbol"), "MNQ");
      EXPECT_EQ(w.field("lastTradeDateOrContractMonth"),
                rig.sim().requests("reqMktData").front().field("lastTradeDateOrContractMonth"));
      // Its ID is used up: the bracket's are the next ones.
      EXPECT_TRUE(rig.wait_stderr("ids=(2,3,4)")) << rig.bridge().stderr_text();
      expect_no_line_names(rig, 1);
      EXPECT_EQ(rig.count_lines(true, "Initial margin"), 0u);  // no fallback, no return
    }
    expect_repeat_ends_at_target(rig, 1, c.size);
    rig.finish();
  }
}

// Tuesday 5 January 2027, 17:59:58 New York (UTC-5): the trading day of the 5th. The gateway
// refuses what-if orders: the table stands in, with one status line. Then it answers again (MNQ
// 10,000), and at 18:00:00 New York the trading day of the 6th begins: one new what-if order, one
// line saying the gateway's margins are in use again, and the next entry is sized by them.
// Expected: one what-if order per trading day over all the watch's looks, the second at 18:00:00
// (the fault it guards against: asking at each look, or never again after a refusal). The
// boundary to the microsecond is the book's test (tests/orders/gateway_margins_test.cpp).
TEST(WhatIfMargin, ARefusalFallsBackToTheTableAndTheNextTradingDayAsksAgainAt1800NewYork) {
  if (testing::suite_server_version() >= 201) {
    GTEST_SKIP() << "the protobuf placeOrder carries no what-if flag: no what-if order is asked";
  }
  if (!FakeWallClock::available()) GTEST_SKIP() << "libfaketime is not installed";
  const sim::UtcTime start =
      sys_days{year{2027} / January / 5} + hours{22} + minutes{59} + seconds{58};
  FakeWallClock wall;
  wall.set(start);
  sim::SimOptions o;
  // The simulator's own clock in the morning, so that no end-of-day exit is released.
  o.clock = sys_days{year{2027} / January / 5} + hours{14};
  o.refuse_what_if = true;
  o.what_if_margins["MNQ"] = 10000.0;
  BridgeRig rig(o);
  faults::EnvChanges env = wall.env();
  env.emplace("MARGIN_SOURCE", "gateway");
  rig.start_trading(env);
  const std::string fallback = error_status(
      "Initial margin of MNQ from the bridge's table (5,400 USD): IB Gateway's what-if order 1 "
      "gave none (error 201: Order rejected - reason: what-if orders are not served here)");
  ASSERT_TRUE(rig.wait_stdout(fallback)) << rig.bridge().stdout_text();
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stderr("Bracket entry BUY 2 MNQ @ MKT")) << rig.bridge().stderr_text();
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim()) == 2; }));

  rig.sim().refuse_what_if(false);
  wall.set(start + seconds{1});
  // Still the 5th's trading day at 17:59:59: the watch (a look every 0.2 s) finds nothing due.
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_lines(false, "No action needed for MNQ", 1));
  EXPECT_EQ(what_if_orders(rig).size(), 1u);
  wall.set(start + seconds{2});  // 18:00:00 New York
  const std::string back = "Initial margin of MNQ from IB Gateway again: 10,000 USD";
  ASSERT_TRUE(
      rig.wait_stdout(R"({"type": "status", "status": "running", "message": ")" + back + R"("})"))
      << rig.bridge().stdout_text();
  const std::vector<sim::Request> asked = what_if_orders(rig);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(rig.count_lines(false, "Asking IB Gateway for the initial margin of MNQ"), 2u);
  EXPECT_EQ(status_lines_with(rig, "Initial margin of MNQ").size(), 2u);

  // Flat, then an entry sized by the gateway's 10,000: 1 contract.
  ASSERT_TRUE(rig.write(signal_line("MNQ", 0)));
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim()) == 0; }));
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stderr("Bracket entry BUY 1 MNQ @ MKT")) << rig.bridge().stderr_text();
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim()) == 1; }));
  flush_reports(rig);
  for (const auto& w : asked) expect_no_line_names(rig, std::stol(w.field("orderId")));
  EXPECT_EQ(what_if_orders(rig).size(), 2u);
  rig.finish();
}

// A day's order cap of exactly one bracket (MAX_ORDERS_PER_DAY=3) after the day's what-if order.
// Expected: the bracket's three orders go out; the what-if order took none of the cap (the fault
// it guards against: a what-if order counted among the orders sent, refusing the entry).
TEST(WhatIfMargin, TheWhatIfOrderTakesNoneOfTheDaysOrderCap) {
  if (testing::suite_server_version() >= 201) {
    GTEST_SKIP() << "the protobuf placeOrder carries no what-if flag: no what-if order is asked";
  }
  sim::SimOptions o;
  o.what_if_margins["MNQ"] = 10000.0;
  BridgeRig rig(o);
  rig.start_trading({{"MARGIN_SOURCE", "gateway"}, {"MAX_ORDERS_PER_DAY", "3"}});
  ASSERT_TRUE(rig.wait_stderr("Initial margin of MNQ from IB Gateway's what-if order 1: 10,000"))
      << rig.bridge().stderr_text();
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stderr("Bracket entry BUY 1 MNQ @ MKT")) << rig.bridge().stderr_text();
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim()) == 1; }));
  EXPECT_EQ(rig.count_lines(true, "needs 3 orders"), 0u) << rig.bridge().stdout_text();
  EXPECT_EQ(rig.sim().requests("placeOrder").size(), 4u);  // the what-if order and the bracket
  rig.finish();
}

// The gateway's daily restart after the day's answer, the restarted gateway having lost its count
// of order IDs (nextValidId 1 again, the what-if order's own ID).
// Expected: the reconnection adopts nothing and lists nothing lost for the what-if order, asks no
// second one the same trading day, keeps the gateway's figure (an entry of 1), and the bracket's
// IDs stay above the what-if order's (the fault it guards against: a what-if ID handed out again,
// or a what-if order taken for an order lost in the disconnection).
TEST(WhatIfMargin, AReconnectionTheSameDayKeepsTheAnswerAndNeverReusesTheWhatIfOrdersId) {
  if (testing::suite_server_version() >= 201) {
    GTEST_SKIP() << "the protobuf placeOrder carries no what-if flag: no what-if order is asked";
  }
  sim::SimOptions o;
  o.what_if_margins["MNQ"] = 10000.0;
  BridgeRig rig(o);
  rig.start_trading({{"MARGIN_SOURCE", "gateway"}, {"IB_RECONNECT", "1"}});
  ASSERT_TRUE(rig.wait_stderr("Initial margin of MNQ from IB Gateway's what-if order 1: 10,000"))
      << rig.bridge().stderr_text();
  rig.sim().restart(std::chrono::milliseconds(300), 1);
  ASSERT_TRUE(rig.wait_stdout(faults::kClosedStatus));
  ASSERT_TRUE(rig.wait_stderr(kReconnected)) << rig.bridge().stderr_text();
  ASSERT_TRUE(rig.wait_lines(true, R"("status": "running")", 2)) << rig.bridge().stdout_text();
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stderr("Bracket entry BUY 1 MNQ @ MKT")) << rig.bridge().stderr_text();
  EXPECT_TRUE(rig.wait_stderr("ids=(2,3,4)")) << rig.bridge().stderr_text();
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim()) == 1; }));
  flush_reports(rig);
  EXPECT_EQ(what_if_orders(rig).size(), 1u);
  EXPECT_TRUE(status_lines_with(rig, "Orders lost").empty());
  EXPECT_EQ(rig.count_lines(false, "Live exits"), 0u) << rig.bridge().stderr_text();
  expect_no_line_names(rig, 1);
  expect_repeat_ends_at_target(rig, 1, 1);
  rig.finish();
}

}  // namespace
}  // namespace quillon::seams
