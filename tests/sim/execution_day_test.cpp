// The simulator's day: reqExecutions lists only the executions since midnight (UTC) of its own
// clock, whatever time the filter names, as IB Gateway lists only the current day's; and its
// clock can be moved, frozen or running, in-process and by flag, so tests can cross midnight.
#include <gtest/gtest.h>

#include "gateway_sim/gateway_sim.h"
#include "gateway_sim/time_text.h"
#include "process/bridge_process.h"
#include "sim/raw_client.h"

namespace quillon::sim {
namespace {

using test::Frame;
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

TEST(SimDay, ExecutionsAreListedFromTheSimulatorsMidnightWhateverTheFilter) {
  SimOptions o;
  o.tick_source = TickSource::Manual;
  o.clock = t("20251216-23:59:00");
  GatewaySim sim(o);
  sim.add_execution("MNQ", "BUY", 1, 21000.0, t("20251215-15:00:00"), 10.0, 11);
  sim.add_execution("MNQ", "SELL", 1, 21010.0, t("20251216-00:00:00"), 20.0, 12);
  sim.add_execution("MNQ", "SELL", 1, 21020.0, t("20251216-23:58:59"), 30.0, 13);
  const int port = sim.start();

  EXPECT_EQ(listed(port), (std::vector<std::string>{"12", "13"}));  // not the 15th's
  ASSERT_TRUE(sim.wait_for_disconnect());

  // Two minutes on: a new day, and nothing of the old one is listed any more.
  sim.advance_clock(2min);
  EXPECT_EQ(sim.now(), t("20251217-00:01:00"));
  EXPECT_TRUE(listed(port).empty());
  ASSERT_TRUE(sim.wait_for_disconnect());
  EXPECT_EQ(sim.executions().size(), 3u);  // the account still holds them all
  sim.set_clock(t("20251216-12:00:00"));
  EXPECT_EQ(listed(port), (std::vector<std::string>{"12", "13"}));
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

  sim.advance_clock(12h);
  EXPECT_GE(sim.now(), first + 12h);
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

}  // namespace
}  // namespace quillon::sim
