// The simulator's day: reqExecutions lists only the executions since midnight of its own clock in
// its own time zone (New York unless told), whatever time the filter names, as IB Gateway lists
// only the current day's, or the last N days' as a TWS trade log set to N days; and its clock can
// be moved, frozen or running, in-process and by flag, so tests can cross midnight.
#include <gtest/gtest.h>

#include "gateway_sim/gateway_sim.h"
#include "gateway_sim/time_text.h"
#include "process/bridge_process.h"
#include "sim/place_frame.h"
#include "sim/raw_client.h"

namespace quillon::sim {
namespace {

using test::Frame;
using test::place_frame;
using test::RawClient;
using namespace std::chrono_literals;

UtcTime t(const char* text) {
  return *parse_tws_time(text);
}

// The order IDs of the executions listed for a month query from the 1st, on a fresh connection.
std::vector<std::string> listed(int port) {
  RawClient c(port);
  c.connect_api(7);
  EXPECT_TRUE(c.wait_for_id("9"));
  c.clear_seen();
  c.send({"7", "3", "7001", "0", "", "20251201-00:00:00", "", "", "", ""});
  EXPECT_TRUE(c.wait_for_id("55"));
  std::vector<std::string> ids;
  for (const Frame& f : c.seen()) {
    if (f[0] == "11") ids.push_back(f[2]);
  }
  return ids;
}

TEST(SimDay, ExecutionsAreListedFromTheGatewaysMidnightInNewYorkWhateverTheFilter) {
  SimOptions o;
  o.tick_source = TickSource::Manual;
  o.clock = t("20251217-04:59:00");  // 23:59 on the 16th in New York (EST)
  GatewaySim sim(o);
  sim.add_execution("MNQ", "BUY", 1, 21000.0, t("20251216-04:59:59"), 10.0, 11);  // the 15th there
  sim.add_execution("MNQ", "SELL", 1, 21010.0, t("20251216-05:00:00"), 20.0, 12);
  sim.add_execution("MNQ", "SELL", 1, 21020.0, t("20251217-04:58:59"), 30.0, 13);
  const int port = sim.start();

  EXPECT_EQ(listed(port), (std::vector<std::string>{"12", "13"}));  // not the 15th's
  ASSERT_TRUE(sim.wait_for_disconnect());

  // Two minutes on: a new day in New York, and nothing of the old one is listed any more.
  sim.advance_clock(2min);
  EXPECT_EQ(sim.now(), t("20251217-05:01:00"));
  EXPECT_TRUE(listed(port).empty());
  ASSERT_TRUE(sim.wait_for_disconnect());
  EXPECT_EQ(sim.executions().size(), 3u);  // the account still holds them all
  sim.set_clock(t("20251216-12:00:00"));
  EXPECT_EQ(listed(port), (std::vector<std::string>{"12", "13"}));
}

// A trade log of N days lists today's and the N - 1 days' before; a gateway in another zone ends
// its day at its own midnight.
TEST(SimDay, ATradeLogOfNDaysListsThemAndTheZoneSetsMidnight) {
  struct Case {
    int days;
    const char* zone;
    std::vector<std::string> expected;
  };
  for (const Case& c :
       {Case{2, "America/New_York", {"12", "13"}}, Case{3, "America/New_York", {"11", "12", "13"}},
        Case{1, "UTC", {"13"}}, Case{2, "UTC", {"12", "13"}}}) {
    SimOptions o;
    o.tick_source = TickSource::Manual;
    o.clock = t("20251217-12:00:00");  // 07:00 on the 17th in New York
    o.trade_log_days = c.days;
    o.gateway_zone = c.zone;
    GatewaySim sim(o);
    sim.add_execution("MNQ", "BUY", 1, 21000.0, t("20251215-12:00:00"), 10.0, 11);
    sim.add_execution("MNQ", "SELL", 1, 21010.0, t("20251216-12:00:00"), 20.0, 12);
    sim.add_execution("MNQ", "SELL", 1, 21020.0, t("20251217-11:00:00"), 30.0, 13);
    EXPECT_EQ(listed(sim.start()), c.expected) << c.days << " " << c.zone;
  }
}

// A working exit fills with no client connected; the next connection hears nothing of it but
// what it asks for: the position, and the execution while the gateway's day lasts.
TEST(SimDay, AnOrderFilledWithNoClientIsListedUntilTheGatewaysMidnight) {
  SimOptions o;
  o.tick_source = TickSource::Manual;
  o.clock = t("20251216-20:30:00");  // 15:30 New York
  GatewaySim sim(o);
  sim.push_tick("MNQ", 21000.0);
  SimOrder exit;
  exit.order_id = 5;
  exit.client_id = 7;
  exit.contract.symbol = "MNQ";
  exit.action = "SELL";
  exit.quantity = 1;
  exit.order_type = "STP";
  exit.aux_price = 20000.0;
  exit.tif = "GTC";
  exit.account = "DU1234567";
  sim.add_other_client_order(exit);
  EXPECT_FALSE(sim.fill_order(99));  // no such order
  ASSERT_TRUE(sim.fill_order(5));    // as if the market had gone through it
  EXPECT_FALSE(sim.fill_order(5));   // done
  ASSERT_EQ(sim.executions().size(), 1u);
  EXPECT_EQ(sim.executions()[0].price, 21000.0);
  const int port = sim.start();
  EXPECT_EQ(listed(port), (std::vector<std::string>{"5"}));
  ASSERT_TRUE(sim.wait_for_disconnect());
  sim.advance_clock(9h);  // 00:30 New York: the day is over
  EXPECT_TRUE(listed(port).empty());
}

TEST(SimDay, ARunningClockStartsWhereToldAndMovesOn) {
  SimOptions o;
  o.tick_source = TickSource::Manual;
  o.clock_start = t("20251216-12:00:00");
  GatewaySim sim(o);
  const UtcTime first = sim.now();
  EXPECT_GE(first, t("20251216-12:00:00"));
  EXPECT_LT(first, t("20251216-13:00:00"));  // bounds only: the clock runs
  sim.add_execution("MNQ", "BUY", 1, 21000.0, first, 10.0, 21);
  const int port = sim.start();
  EXPECT_EQ(listed(port), (std::vector<std::string>{"21"}));
  ASSERT_TRUE(sim.wait_for_disconnect());

  sim.advance_clock(18h);  // past midnight in New York
  EXPECT_GE(sim.now(), first + 18h);
  EXPECT_TRUE(listed(port).empty());
}

TEST(SimDay, ClockStartFlagSetsTheGatewaysTime) {
  testing::ChildProcess sim(QUILLON_SIM_BIN, {"--ticks", "manual", "--clock-start",
                                              "20251216-12:00:00", "--exit-after-disconnect"});
  auto line = sim.read_stdout_line(10s);
  const std::string prefix = "listening on 127.0.0.1:";
  ASSERT_TRUE(line && line->rfind(prefix, 0) == 0);
  {
    RawClient c(std::stoi(line->substr(prefix.size())));
    const Frame hello = c.connect_api(3);
    ASSERT_GE(hello.size(), 2u);
    EXPECT_EQ(hello[1].substr(0, 12), "20251216 12:") << hello[1];  // the connection time
  }
  EXPECT_EQ(sim.wait_exit(10s), 0);
}

// The day's P&L (dailyPnL) starts again at the gateway's midnight: a position held over it counts
// from its mark there, and a loss of yesterday is not today's.
TEST(SimDay, TheDaysPnLStartsAtTheGatewaysMidnightFromThePositionsMarkThere) {
  SimOptions o;
  o.tick_source = TickSource::Manual;
  o.clock = t("20251216-20:00:00");  // 15:00 in New York
  o.commission_per_contract = 0.5;
  GatewaySim sim(o);
  sim.push_tick("MNQ", 21000.0);
  RawClient c(sim.start());
  c.connect_api(7);
  ASSERT_TRUE(c.wait_for_id("9"));
  const auto daily = [&] {
    c.send({"92", "8002", "DU1234567", ""});
    const auto f = c.wait_for_id("94");
    return f ? std::stod(f->at(2)) : -1e9;
  };
  c.send(place_frame({.id = 1}));  // BUY 1 MNQ at 21000, $2 a point
  ASSERT_TRUE(c.wait_for_id("11"));
  sim.push_tick("MNQ", 20900.0);
  EXPECT_DOUBLE_EQ(daily(), -200.5);  // the fall and the commission

  sim.set_clock(t("20251217-05:30:00"));  // 00:30 on the 17th in New York
  EXPECT_DOUBLE_EQ(daily(), 0.0);
  sim.push_tick("MNQ", 20910.0);
  EXPECT_DOUBLE_EQ(daily(), 20.0);  // from the mark at midnight, 20900
  c.send(place_frame({.id = 2, .action = "SELL"}));
  ASSERT_TRUE(c.wait_for_id("11"));
  EXPECT_DOUBLE_EQ(daily(), 19.5);
}

}  // namespace
}  // namespace quillon::sim
