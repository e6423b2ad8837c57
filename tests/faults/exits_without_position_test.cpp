// A bracket's position closed by someone else (another client, a person in TWS), through the real
// binary against the simulator: the bracket's exits would then open a position (the end-of-day
// exit sells at the close, the stop on the next fall), so the bridge cancels them with one "error"
// status naming them, whether it finds the account flat when it adopts them after a restart or
// hears of it by a portfolio update while it runs. A position only reduced keeps its exits.
#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>

#include <csignal>

#include "faults/fault_rig.h"

namespace quillon::faults {
namespace {

std::string error_status(const std::string& message) {
  return R"({"type": "status", "status": "error", "message": ")" + message + R"("})";
}

sim::UtcTime new_york_today_at(int hour) {
  using namespace std::chrono;
  const auto* zone = date::locate_zone("America/New_York");
  const auto local = zone->to_local(floor<seconds>(system_clock::now()));
  return time_point_cast<microseconds>(zone->to_sys(floor<days>(local) + hours{hour}));
}

// Before the close: the end-of-day exit waits for its time.
sim::SimOptions before_the_close() {
  sim::SimOptions options;
  options.clock = new_york_today_at(10);
  return options;
}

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

// The contract month the bracket's entry (order 1) was sent for: "202603".
std::string entry_month(sim::GatewaySim& gateway) {
  for (const auto& o : gateway.orders()) {
    if (o.order_id == 1) return o.contract.expiry.substr(0, 6);
  }
  return "";
}

// The gateway's reports up to now have been handled once the line of this marker is out: the
// reader thread takes reports in the order they come.
void flush_reports(BridgeRig& rig, const std::string& marker) {
  rig.sim().send_error(-1, 1300, marker);
  ASSERT_TRUE(rig.wait_stdout("IB error 1300: " + marker)) << rig.bridge().stdout_text();
}

// Long 2 MNQ from flat: entry 1, stop 2, end-of-day exit 3, the entry filled.
void enter_long(BridgeRig& rig) {
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 1, "exec_id")")) << rig.bridge().stdout_text();
  ASSERT_TRUE(
      rig.wait_stdout(R"({"type": "positions", "positions": [{"contract": "MNQ", "qty": 2}]})"))
      << rig.bridge().stdout_text();
}

// Past the close nothing more executes, and the account stays where the other client left it.
void expect_nothing_left_at_the_close(BridgeRig& rig, double position) {
  EXPECT_EQ(status_of(rig.sim(), 2), "Cancelled");
  EXPECT_EQ(status_of(rig.sim(), 3), "Cancelled");
  const std::size_t executions = rig.sim().executions().size();
  rig.sim().set_clock(new_york_today_at(16));
  EXPECT_EQ(rig.sim().executions().size(), executions);
  EXPECT_EQ(position_of(rig.sim(), "MNQ"), position);
  rig.sim().push_tick("MNQ", 15000.0);  // far through the old stop
  EXPECT_EQ(rig.sim().executions().size(), executions);
  EXPECT_EQ(position_of(rig.sim(), "MNQ"), position);
}

// Whether the positions come before the open-order list (the exits are then never adopted) or
// after it (adopted, then cancelled at the end of the download), the exits end the same way.
TEST(ExitsWithoutPosition, AfterARestartOnAFlatAccountTheLeftoverExitsAreCancelled) {
  const struct {
    const char* name;
    std::chrono::milliseconds download_delay;
    std::size_t adopted_lines;
  } cases[] = {
      {"positions first", 0ms, 0},
      {"positions after the open orders", 1500ms, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BridgeRig rig(before_the_close());
    rig.sim().push_tick("MNQ", 21050.25);
    rig.start_trading();
    enter_long(rig);
    rig.bridge().kill(SIGKILL);
    ASSERT_TRUE(rig.bridge().wait_exit().has_value());
    ASSERT_TRUE(rig.sim().wait_for_disconnect());
    // While no bridge runs, someone sells the position in TWS; the exits stay working.
    rig.sim().fill_for_other_client("MNQ", "SELL", 2);
    ASSERT_EQ(position_of(rig.sim(), "MNQ"), 0);
    ASSERT_EQ(status_of(rig.sim(), 2), "Submitted");
    ASSERT_EQ(status_of(rig.sim(), 3), "PreSubmitted");

    rig.sim().set_download_delay(c.download_delay);
    rig.start_trading();
    const std::string line = "MNQ position is 0 in " + entry_month(rig.sim()) +
                             ": cancelling the exits of bracket 1 (stop 2, end-of-day exit 3), "
                             "which would open a short position";
    EXPECT_TRUE(rig.wait_stdout(error_status(line))) << rig.bridge().stdout_text();
    EXPECT_EQ(rig.count_lines(false, "[quillon] " + line), 1u) << rig.bridge().stderr_text();
    EXPECT_EQ(rig.count_lines(false, "Adopted live bracket exits"), c.adopted_lines);
    EXPECT_TRUE(eventually([&] { return status_of(rig.sim(), 3) == "Cancelled"; }));
    expect_nothing_left_at_the_close(rig, 0);
    // The exits are gone from the bridge's record too: an entry from flat cancels none of them.
    ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
    ASSERT_TRUE(rig.wait_stderr("[quillon] Bracket entry BUY 2 MNQ")) << rig.bridge().stderr_text();
    EXPECT_EQ(rig.count_lines(false, "Cancelling bracket exits for MNQ"), 0u);
    rig.finish();
  }
}

// The same bridge across a gateway restart: the reconnection's open-order list still shows both
// exits working while someone sold the position meanwhile, so they are cancelled as ever.
TEST(ExitsWithoutPosition, ExitsStillListedAfterAGatewayRestartOnAFlatAccountAreCancelled) {
  BridgeRig rig(before_the_close());
  rig.sim().push_tick("MNQ", 21050.25);
  rig.start_trading({{"IB_RECONNECT", "1"}});
  enter_long(rig);

  rig.sim().restart(3500ms);
  ASSERT_TRUE(rig.wait_stdout(kClosedStatus)) << rig.bridge().stdout_text();
  rig.sim().fill_for_other_client("MNQ", "SELL", 2);
  ASSERT_EQ(position_of(rig.sim(), "MNQ"), 0);
  ASSERT_EQ(status_of(rig.sim(), 2), "Submitted");
  ASSERT_EQ(status_of(rig.sim(), 3), "PreSubmitted");

  const std::string line = "MNQ position is 0 in " + entry_month(rig.sim()) +
                           ": cancelling the exits of bracket 1 (stop 2, end-of-day exit 3), "
                           "which would open a short position";
  EXPECT_TRUE(rig.wait_stdout(error_status(line))) << rig.bridge().stdout_text();
  EXPECT_TRUE(eventually([&] { return status_of(rig.sim(), 3) == "Cancelled"; }));
  EXPECT_EQ(rig.count_lines(true, "cancelling the exits"), 1u) << rig.bridge().stdout_text();
  expect_nothing_left_at_the_close(rig, 0);
  rig.finish();
}

TEST(ExitsWithoutPosition, APositionClosedOrReversedByAnotherClientLosesItsExitsBeforeTheClose) {
  const struct {
    double sold;
    double left;
    const char* line_tail;
  } cases[] = {
      {2, 0, "which would open a short position"},
      {4, -2, "which would add to the short position"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line_tail);
    BridgeRig rig(before_the_close());
    rig.sim().push_tick("MNQ", 21050.25);
    rig.start_trading();
    enter_long(rig);

    rig.sim().fill_for_other_client("MNQ", "SELL", c.sold);
    const std::string line = "MNQ position is " + std::to_string(static_cast<int>(c.left)) +
                             " in " + entry_month(rig.sim()) +
                             ": cancelling the exits of bracket 1 (stop 2, end-of-day exit 3), " +
                             c.line_tail;
    EXPECT_TRUE(rig.wait_stdout(error_status(line))) << rig.bridge().stdout_text();
    EXPECT_TRUE(eventually([&] { return status_of(rig.sim(), 3) == "Cancelled"; }));
    // The bridge's own cancel: its Cancelled and 202 are no news to the host.
    flush_reports(rig, "reports done");
    std::size_t errors = 0;
    for (const auto& l : rig.bridge().stdout_lines()) {
      errors += contains(l, R"("status": "error")") && !contains(l, "IB error 1300") ? 1 : 0;
    }
    EXPECT_EQ(errors, 1u) << rig.bridge().stdout_text();
    expect_nothing_left_at_the_close(rig, c.left);
    rig.finish();
  }
}

TEST(ExitsWithoutPosition, APositionReducedByAnotherClientKeepsItsExits) {
  BridgeRig rig(before_the_close());
  rig.sim().push_tick("MNQ", 21050.25);
  rig.start_trading();
  enter_long(rig);

  rig.sim().fill_for_other_client("MNQ", "SELL", 1);
  ASSERT_TRUE(
      rig.wait_stdout(R"({"type": "positions", "positions": [{"contract": "MNQ", "qty": 1}]})"))
      << rig.bridge().stdout_text();
  flush_reports(rig, "reports done");
  EXPECT_EQ(rig.sim().requests("cancelOrder").size(), 0u);
  EXPECT_EQ(status_of(rig.sim(), 2), "Submitted");
  EXPECT_EQ(status_of(rig.sim(), 3), "PreSubmitted");
  EXPECT_EQ(rig.count_lines(true, "cancelling the exits"), 0u) << rig.bridge().stdout_text();
  rig.finish();
}

}  // namespace
}  // namespace quillon::faults
