// The gateway's daily restart and a hung gateway, with IB_RECONNECT=1, through the real binary:
// the bridge reconnects, subscribes again, adopts its exits again, reports what filled while it
// was away exactly once, and trades on; a gateway that stops answering is reported and dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "faults/fault_rig.h"
#include "gateway_sim/time_text.h"

namespace quillon::faults {
namespace {

constexpr const char* kConnectedStatus =
    R"({"type": "status", "status": "connected", "message": "Connected to IB Gateway. Waiting for account value\u2026"})";

double position_of(sim::GatewaySim& gateway, const std::string& symbol) {
  const auto positions = gateway.positions();
  const auto it = positions.find(symbol);
  return it == positions.end() ? 0.0 : it->second.quantity;
}

// The stdout lines holding `part`.
std::vector<std::string> lines_with(ChildProcess& bridge, const std::string& part) {
  std::vector<std::string> found;
  for (const auto& line : bridge.stdout_lines()) {
    if (contains(line, part)) found.push_back(line);
  }
  return found;
}

// One second into the gateway's day (its clock stands two days back; its day begins at midnight
// New York), or into this UTC month if that is later: an execution both the gateway's list of the
// day (it lists no earlier day's) and the bridge's month query include.
sim::UtcTime early_today(const sim::GatewaySim& gateway) {
  using namespace std::chrono;
  const year_month_day today{floor<days>(system_clock::now())};
  const sim::UtcTime month_start = sys_days{today.year() / today.month() / 1};
  return std::max<sim::UtcTime>(sim::gateway_day_start(gateway.now(), "America/New_York"),
                                month_start) +
         1s;
}

TEST(GatewayRestart, StopFilledWhileAwayIsReportedOnceAndTradingResumes) {
  BridgeRig rig;
  // An execution from earlier today: its realized P&L counts once, also after reconnecting.
  rig.sim().add_execution("MNQ", "SELL", 1, 21000.0, early_today(rig.sim()), 125.0);
  rig.sim().push_tick("MNQ", 21050.25);
  rig.start_trading({{"IB_RECONNECT", "1"}});
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));  // long 2: entry 1, stop 2, end-of-day exit 3
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 1, "exec_id")"));
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim(), "MNQ") == 2; }));

  // The daily restart; while nothing listens the price falls through the stop, which fills.
  // After it the open-order list comes late, which holds the reconnected session in the phase
  // where it is connected but has not adopted its exits yet.
  rig.sim().set_open_orders_reply(sim::OpenOrdersReply::Late, 1500ms);
  rig.sim().restart(3500ms);  // the first attempt, 1 s +-20 % after the close, is refused
  ASSERT_TRUE(rig.wait_stdout(kClosedStatus));
  rig.sim().push_tick("MNQ", 20500.0);
  ASSERT_EQ(rig.sim().executions().size(), 3u);
  ASSERT_EQ(position_of(rig.sim(), "MNQ"), 0);
  // Signals are refused while the bridge is away.
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stderr("[quillon] Not connected to IB Gateway: signal for MNQ not sent"))
      << rig.bridge().stderr_text();

  // Connected again, but until the exits are adopted signals are still refused.
  ASSERT_TRUE(rig.wait_lines(true, kConnectedStatus, 2)) << rig.bridge().stdout_text();
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_lines(false, "Not connected to IB Gateway: signal for MNQ not sent", 2));
  ASSERT_TRUE(rig.wait_stderr("[quillon] Reconnected to IB Gateway (attempt "))
      << rig.bridge().stderr_text();
  rig.sim().set_open_orders_reply(sim::OpenOrdersReply::Normal);
  EXPECT_TRUE(
      rig.wait_stderr("[quillon] Reconnect attempt 1 failed: Couldn't connect to TWS at "
                      "127.0.0.1:"));
  EXPECT_EQ(lines_with(rig.bridge(), kConnectedStatus).size(), 2u);
  ASSERT_TRUE(rig.wait_lines(true, R"("status": "running")", 2)) << rig.bridge().stdout_text();
  // The stop's fill, exactly once, after the month's executions came again.
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 2, "exec_id")"));
  ASSERT_TRUE(rig.wait_lines(
      true, R"({"type": "positions", "positions": [{"contract": "MNQ", "qty": 0}]})", 1));
  const std::string stop_fill = lines_with(rig.bridge(), R"("order_id": 2, "exec_id")").at(0);
  EXPECT_NE(stop_fill.find(R"("contract": "MNQ", "side": "SELL", "qty": 2, "fill_price": 20500.0)"),
            std::string::npos)
      << stop_fill;
  // Every subscription was asked for again on the new connection.
  for (const char* name :
       {"reqAccountUpdates", "reqMarketDataType", "reqMktData", "reqExecutions", "reqPnL"}) {
    EXPECT_EQ(rig.sim().requests(name).size(), 2u) << name;
  }

  // The next signal enters cleanly from flat: IDs above the old ones, position at the target.
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stderr("[quillon] Bracket entry BUY 2 MNQ @ MKT  stop=20026.0"))
      << rig.bridge().stderr_text();
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim(), "MNQ") == 2; }));
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 4, "exec_id")"));
  rig.finish();

  EXPECT_EQ(lines_with(rig.bridge(), R"({"type": "fill")").size(), 3u);
  EXPECT_EQ(lines_with(rig.bridge(), R"("order_id": 2, "exec_id")").size(), 1u);
  // Month P&L: the early execution and the stop, each once.
  double realized = 0.0;
  for (const auto& e : rig.sim().executions()) {
    if (std::fabs(e.realized_pnl) < 1e300) realized += e.realized_pnl;
  }
  const auto accounts = lines_with(rig.bridge(), R"({"type": "account")");
  ASSERT_FALSE(accounts.empty());
  EXPECT_EQ(member(accounts.back(), "realized_pnl_month"),
            json::write(json::Value(std::round(realized * 100) / 100)))
      << accounts.back();
}

TEST(GatewayRestart, HungGatewayIsReportedWithin45SecondsThenDroppedAndReconnected) {
  BridgeRig rig;
  rig.start_trading({{"IB_RECONNECT", "1"}});
  const auto hung_at = std::chrono::steady_clock::now();
  rig.sim().hang();
  ASSERT_TRUE(rig.wait_stdout(
      R"({"type": "status", "status": "error", "message": "IB Gateway not responding"})", 45s))
      << rig.bridge().stderr_text();
  EXPECT_LE(std::chrono::steady_clock::now() - hung_at, 45s);
  ASSERT_TRUE(rig.wait_stderr("[quillon] Dropping the connection to IB Gateway to reconnect"));
  rig.sim().hang(false);
  ASSERT_TRUE(rig.wait_stderr("[quillon] Reconnected to IB Gateway (attempt "))
      << rig.bridge().stderr_text();
  EXPECT_EQ(rig.count_lines(true, "IB Gateway not responding"), 1u);
  EXPECT_TRUE(rig.wait_lines(true, R"("status": "running")", 2));
  EXPECT_EQ(rig.sim().connections(), 2);
  rig.finish();
}

}  // namespace
}  // namespace quillon::faults
