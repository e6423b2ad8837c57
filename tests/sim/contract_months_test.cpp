// Positions per contract month and final settlement: with positions_per_month an order for another
// month of a held symbol opens a second position instead of closing the first (as IB books it),
// and with settle_at_expiry a month's position is closed at the last price at 09:30 New York on
// its expiry day, its open orders cancelled; without it nothing happens then.
#include <gtest/gtest.h>

#include <thread>

#include "gateway_sim/gateway_sim.h"
#include "gateway_sim/time_text.h"
#include "sim/place_frame.h"
#include "sim/raw_client.h"

namespace quillon::sim {
namespace {

using test::Frame;
using test::place_frame;
using test::RawClient;
using namespace std::chrono_literals;

Frame in_month(Frame f, const std::string& month) {
  f[5] = month;
  return f;
}

struct Rig {
  explicit Rig(bool settle, bool per_month = true) {
    SimOptions o;
    o.first_order_id = 1001;
    o.send_farm_notices = false;
    o.clock = parse_tws_time("20260619-13:00:00");  // 09:00 New York on the June expiry day
    o.settle_at_expiry = settle;
    o.positions_per_month = per_month;
    sim = std::make_unique<GatewaySim>(o);
    sim->push_tick("MNQ", 21050.25);
    client = std::make_unique<RawClient>(sim->start());
    client->connect_api();
    EXPECT_TRUE(client->wait_for_id("9"));
  }
  // Orders are taken on the simulator's own thread: one sent is not yet one the simulator holds.
  bool wait_orders(std::size_t n) {
    for (int i = 0; i < 500 && sim->orders().size() < n; ++i) std::this_thread::sleep_for(10ms);
    return sim->orders().size() >= n;
  }
  bool wait_executions(std::size_t n) {
    for (int i = 0; i < 500 && sim->executions().size() < n; ++i) std::this_thread::sleep_for(10ms);
    return sim->executions().size() >= n;
  }
  std::unique_ptr<GatewaySim> sim;
  std::unique_ptr<RawClient> client;
};

TEST(ContractMonths, AnOrderForAnotherMonthOpensASecondPositionThere) {
  Rig rig(false);
  rig.client->send(in_month(place_frame({.id = 1001, .action = "SELL"}), "202606"));
  rig.client->send(in_month(place_frame({.id = 1002, .action = "BUY"}), "202609"));
  ASSERT_TRUE(rig.wait_executions(2));
  const auto months = rig.sim->month_positions();
  ASSERT_EQ(months.size(), 2u);
  EXPECT_EQ(months.at("MNQ 20260619").quantity, -1);
  EXPECT_EQ(months.at("MNQ 20260918").quantity, 1);
  EXPECT_EQ(months.at("MNQ 20260918").realized, 0);       // nothing was closed
  EXPECT_EQ(rig.sim->positions().at("MNQ").quantity, 0);  // the per-symbol sum
}

// Without positions_per_month every month of a symbol is one position: the fill for September
// closes the June short it joins, as tests that hold a fixed month beside the client's own front
// month need.
TEST(ContractMonths, WithoutPositionsPerMonthAFillJoinsTheMonthHeld) {
  Rig rig(false, false);
  rig.client->send(in_month(place_frame({.id = 1001, .action = "SELL"}), "202606"));
  ASSERT_TRUE(rig.wait_executions(1));
  rig.client->send(in_month(place_frame({.id = 1002, .action = "BUY"}), "202609"));
  ASSERT_TRUE(rig.wait_executions(2));
  const auto months = rig.sim->month_positions();
  ASSERT_EQ(months.size(), 1u);
  EXPECT_EQ(months.at("MNQ 20260619").quantity, 0);
  EXPECT_NE(months.at("MNQ 20260619").realized, 0);  // the short was closed
  EXPECT_EQ(rig.sim->positions().at("MNQ").quantity, 0);
}

TEST(ContractMonths, TheExpiringMonthSettlesAt0930NewYorkOnlyWhenAsked) {
  for (bool settle : {true, false}) {
    SCOPED_TRACE(settle ? "settle_at_expiry" : "no settlement");
    Rig rig(settle);
    rig.client->send(in_month(place_frame({.id = 1001, .action = "SELL"}), "202606"));
    rig.client->send(in_month(
        place_frame({.id = 1002, .action = "BUY", .type = "STP", .aux = "22000", .tif = "GTC"}),
        "202606"));
    ASSERT_TRUE(rig.wait_executions(1));
    ASSERT_TRUE(rig.wait_orders(2));  // the stop, whose cancel the settlement must show
    rig.sim->push_tick("MNQ", 21000.0);
    rig.sim->set_clock(*parse_tws_time("20260619-13:29:59"));
    EXPECT_EQ(rig.sim->month_positions().at("MNQ 20260619").quantity, -1);
    rig.sim->set_clock(*parse_tws_time("20260619-13:30:00"));
    const Position p = rig.sim->month_positions().at("MNQ 20260619");
    const OrderPhase stop = rig.sim->orders().back().phase;
    if (settle) {
      EXPECT_EQ(p.quantity, 0);
      // Sold at 21050.25 less the commission per point (0.62 / 2), settled at 21000.
      EXPECT_NEAR(p.realized, (21050.25 - 0.31 - 21000.0) * 2, 1e-9);
      EXPECT_EQ(stop, OrderPhase::Cancelled);
    } else {
      EXPECT_EQ(p.quantity, -1);
      EXPECT_EQ(stop, OrderPhase::Working);
    }
    EXPECT_EQ(rig.sim->executions().size(), 1u);  // a settlement is no execution
  }
}

}  // namespace
}  // namespace quillon::sim

namespace quillon::sim {
namespace {

// With a carry for June, June trades 150 over the symbol's price and March at it: fills, stops and
// the position's mark each take their own month's price.
TEST(ContractMonths, AMonthsCarryIsAddedToItsFillsStopsAndMarks) {
  SimOptions o;
  o.first_order_id = 1001;
  o.send_farm_notices = false;
  o.clock = parse_tws_time("20260319-14:00:00");
  o.positions_per_month = true;
  o.month_carry = {{"202606", 150.0}};
  GatewaySim sim(o);
  sim.push_tick("MNQ", 21050.25);
  RawClient client(sim.start());
  client.connect_api();
  ASSERT_TRUE(client.wait_for_id("9"));
  client.send(in_month(place_frame({.id = 1001}), "202603"));
  client.send(place_frame({.id = 1002}));  // 202606
  // A June sell stop at 21150.25: above March's price, below June's.
  client.send(
      place_frame({.id = 1003, .action = "SELL", .type = "STP", .aux = "21150.25", .tif = "GTC"}));
  for (int i = 0; i < 500 && sim.executions().size() < 2; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(sim.executions().size(), 2u);
  EXPECT_EQ(sim.executions()[0].price, 21050.25);
  EXPECT_EQ(sim.executions()[1].price, 21200.25);
  sim.push_tick("MNQ", 21000.25);  // June at 21150.25: the stop triggers
  for (int i = 0; i < 500 && sim.executions().size() < 3; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(sim.executions().size(), 3u);
  EXPECT_EQ(sim.executions()[2].price, 21150.25);
  EXPECT_EQ(sim.month_positions().at("MNQ 20260320").quantity, 1);
  EXPECT_EQ(sim.month_positions().at("MNQ 20260619").quantity, 0);
}

}  // namespace
}  // namespace quillon::sim
