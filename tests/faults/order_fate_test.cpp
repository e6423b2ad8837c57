// What the host reads when the gateway refuses or ends an order the bridge placed, through the real
// binary: against the simulator (which refuses the Nth order and cancels a working order as the
// broker would) and against a scripted loopback gateway for the orders of reports the simulator
// never gives. Acknowledgements, warnings and the ends the bridge expects give no line.
#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>

#include "faults/fault_rig.h"
#include "tws/loopback_server.h"

namespace quillon::faults {
namespace {

using tws::testing::frameOf;
using tws::testing::LoopbackServer;

std::string error_status(const std::string& message) {
  return R"({"type": "status", "status": "error", "message": ")" + message + R"("})";
}

// The gateway's reports up to now have all been handled, and their lines collected, once the
// stdout line of this marker has arrived: the reader thread handles reports in the order they come
// and writes the marker's line (a connectivity error) after theirs.
const std::string kMarker = "reports done";
void flush_reports(BridgeRig& rig) {
  rig.sim().send_error(-1, 1300, kMarker);
  ASSERT_TRUE(rig.wait_stdout("IB error 1300: " + kMarker)) << rig.bridge().stdout_text();
}

// The error status lines about orders, in the order written (the marker's own line left out).
std::vector<std::string> order_errors(const std::vector<std::string>& stdout_lines) {
  std::vector<std::string> errors;
  for (const auto& l : stdout_lines) {
    if (contains(l, R"("status": "error")") && !contains(l, "IB error 1300")) errors.push_back(l);
  }
  return errors;
}

sim::UtcTime new_york_today_at(int hour) {
  using namespace std::chrono;
  const auto* zone = date::locate_zone("America/New_York");
  const auto local = zone->to_local(floor<seconds>(system_clock::now()));
  return time_point_cast<microseconds>(zone->to_sys(floor<days>(local) + hours{hour}));
}

TEST(OrderFate, AStopRefusedWhileTheEntryFillsIsReportedWithTheUnprotectedPosition) {
  BridgeRig rig;
  rig.start_trading();
  const std::string reason = "Order rejected - reason: The stop price is too far from the market";
  rig.sim().reject_order(2, 201, reason);
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));

  const std::string refused = error_status(
      "Order 2 SELL 2 MNQ STP (stop of bracket 1) refused by IB: error 201: " + reason);
  const std::string unprotected = error_status(
      "MNQ position 2 has no working stop (order 2 refused: error 201: " + reason + ")");
  ASSERT_TRUE(rig.wait_stdout(unprotected)) << rig.bridge().stdout_text();
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 1, "exec_id")"));
  flush_reports(rig);

  // One line each, the refusal first; the Inactive status that followed the refusal adds nothing.
  EXPECT_EQ(order_errors(rig.bridge().stdout_lines()),
            (std::vector<std::string>{refused, unprotected}));
  EXPECT_EQ(rig.count_lines(false, "[quillon] MNQ position 2 has no working stop"), 1u);
  rig.finish();
}

TEST(OrderFate, ARefusedMarketOrderNamesItself) {
  BridgeRig rig;
  rig.sim().add_position("MNQ", 1, 21000.0);
  rig.start_trading();
  ASSERT_TRUE(rig.wait_stdout(R"({"contract": "MNQ", "qty": 1})")) << rig.bridge().stdout_text();
  rig.sim().reject_order(1, 203, "The security is not available or allowed for this account");
  ASSERT_TRUE(rig.write(signal_line("MNQ", -1)));
  EXPECT_TRUE(rig.wait_stdout(error_status(
      "Order 1 SELL 3 MNQ MKT refused by IB: error 203: The security is not available or allowed "
      "for this account")))
      << rig.bridge().stdout_text();
  rig.finish();
}

TEST(OrderFate, AStopCancelledByTheBrokerIsReportedOnceAndTheBridgesOwnCancelsAreQuiet) {
  sim::SimOptions options;
  options.clock = new_york_today_at(10);
  BridgeRig rig(options);
  rig.start_trading();
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 1, "exec_id")")) << rig.bridge().stdout_text();

  rig.sim().broker_cancel(2);
  // Nobody here asked for it, and its sibling did not fill: the gateway's word stays an ERROR.
  ASSERT_TRUE(rig.wait_stderr("[quillon] ERROR reqId=2 code=202: Order Canceled - reason:"))
      << rig.bridge().stderr_text();
  const std::vector<std::string> expected{
      error_status("Order 2 SELL 2 MNQ STP (stop of bracket 1) cancelled at IB without a cancel "
                   "request (status Cancelled)"),
      error_status("MNQ position 2 has no working stop (order 2 cancelled (status Cancelled))")};
  ASSERT_TRUE(rig.wait_stdout(expected[1])) << rig.bridge().stdout_text();

  // Closing the position: the bridge cancels both exits itself (the stop is already gone: 10148;
  // the end-of-day exit: Cancelled and 202) and sells. None of that is a failure.
  ASSERT_TRUE(rig.write(signal_line("MNQ", 0)));
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 4, "exec_id")")) << rig.bridge().stdout_text();
  // The answers to its own cancels are logged as what they are, not as gateway errors.
  ASSERT_TRUE(
      rig.wait_stderr("Order 3 SELL 2 MNQ MKT (end-of-day exit of bracket 1) cancelled "
                      "as asked (IB 202: "))
      << rig.bridge().stderr_text();
  flush_reports(rig);
  EXPECT_EQ(order_errors(rig.bridge().stdout_lines()), expected);
  EXPECT_EQ(rig.count_lines(false, "ERROR reqId=3 code=202"), 0u) << rig.bridge().stderr_text();
  EXPECT_EQ(rig.count_lines(false, "code=10148"), 0u) << rig.bridge().stderr_text();
  rig.finish();
}

// One exit filling makes the gateway cancel the other of its OCA group, with a 202: the end the
// bracket is built for, logged as what it is (no ERROR line) and with no line for the host.
TEST(OrderFate, TheExitCancelledByItsOcaSiblingsFillIsNoFailure) {
  const struct {
    const char* name;
    bool
        at_close;  // the end-of-day exit fills at the close; else the market falls through the stop
    long filled;
    const char* cancelled;  // the line logged for the other exit's 202
  } cases[] = {
      {"the end-of-day exit fills", true, 3,
       "[quillon] Order 2 SELL 2 MNQ STP (stop of bracket 1) cancelled by its OCA group: order 3 "
       "filled (IB 202: Order Canceled - reason:)"},
      {"the stop fills", false, 2,
       "[quillon] Order 3 SELL 2 MNQ MKT (end-of-day exit of bracket 1) cancelled by its OCA "
       "group: order 2 filled (IB 202: Order Canceled - reason:)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimOptions options;
    options.clock = new_york_today_at(10);
    BridgeRig rig(options);
    rig.sim().push_tick("MNQ", 21050.25);
    rig.start_trading();
    ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
    ASSERT_TRUE(rig.wait_stdout(R"("order_id": 1, "exec_id")")) << rig.bridge().stdout_text();

    if (c.at_close) {
      rig.sim().set_clock(new_york_today_at(16));  // past the close: the exit goes out and fills
    } else {
      rig.sim().push_tick("MNQ", 20000.0);
    }
    ASSERT_TRUE(rig.wait_stdout(R"("order_id": )" + std::to_string(c.filled) + R"(, "exec_id")"))
        << rig.bridge().stdout_text();
    ASSERT_TRUE(rig.wait_stderr(c.cancelled)) << rig.bridge().stderr_text();
    flush_reports(rig);
    EXPECT_EQ(rig.count_lines(false, "code=202"), 0u) << rig.bridge().stderr_text();
    EXPECT_TRUE(order_errors(rig.bridge().stdout_lines()).empty()) << rig.bridge().stdout_text();
    rig.finish();
  }
}

// A gateway that only does what the test tells it: the handshake, an account, an order ID, the end
// of each open-order list; the reports about the bracket come in the order each case gives.
TEST(OrderFate, ReportsInUnusualOrdersGiveTheSameOneLinePerEvent) {
  const std::string stop_refused =
      "Order 2 SELL 2 MNQ STP (stop of bracket 1) refused by IB: error 201: Order rejected - "
      "reason: no";
  const std::string stop_inactive =
      "Order 2 SELL 2 MNQ STP (stop of bracket 1) ended Inactive at IB without a cancel request";
  const auto status = [](const char* id, const char* s, const char* filled) {
    return frameOf({"3", id, s, filled, "0", "21050.25", "9001", "0", "21050.25", "7", "", "0"});
  };
  const std::string refusal = frameOf({"4", "2", "2", "201", "Order rejected - reason: no", ""});
  const struct {
    const char* name;
    std::vector<std::string> reports;
    std::vector<std::string> lines;
  } cases[] = {
      {"the entry fills before the stop is refused",
       {status("1", "Filled", "2"), refusal, status("2", "Inactive", "0")},
       {stop_refused,
        "MNQ position 2 has no working stop (order 2 refused: error 201: Order "
        "rejected - reason: no)"}},
      {"Inactive before the refusal, the entry fills last",
       {status("2", "Inactive", "0"), refusal, status("1", "Filled", "2"),
        status("1", "Filled", "2")},
       {stop_inactive, "MNQ position 2 has no working stop (order 2 inactive)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer gateway(frameOf({"193", "20260115 09:30:00 EST"}),
                           {frameOf({"15", "1", "DU111"}), frameOf({"9", "1", "1"}),
                            frameOf({"6", "2", "NetLiquidation", "1100000", "USD", "DU111"}),
                            frameOf({"54", "1", "DU111"})});
    ASSERT_TRUE(gateway.listening());
    auto bridge = testing::spawn_bridge({{"IB_HOST", "127.0.0.1"},
                                         {"IB_PORT", std::to_string(gateway.port())},
                                         {"IB_CLIENT_ID", "7"}});
    ASSERT_TRUE(bridge->wait_stdout_line(
        [](const std::string& l) { return contains(l, R"("status": "running")"); }, kWait));
    ASSERT_TRUE(bridge->write_stdin(signal_line("MNQ", 1)));
    const auto count = [&](const char* id) {
      std::size_t n = 0;
      for (const auto& f : gateway.received()) n += !f.empty() && f[0] == id ? 1 : 0;
      return n;
    };
    ASSERT_TRUE(eventually([&] { return count("5") == 1; })) << "no open-order request";
    gateway.send(frameOf({"53", "1"}));
    ASSERT_TRUE(eventually([&] { return count("3") == 3; })) << "the bracket did not arrive";
    for (const auto& r : c.reports) gateway.send(r);
    gateway.send(frameOf({"4", "2", "-1", "1300", kMarker, ""}));
    ASSERT_TRUE(bridge->wait_stdout_line(
        [](const std::string& l) { return contains(l, "IB error 1300: " + kMarker); }, kWait));

    std::vector<std::string> expected;
    for (const auto& l : c.lines) expected.push_back(error_status(l));
    EXPECT_EQ(order_errors(bridge->stdout_lines()), expected);
    bridge->close_stdin();
    EXPECT_EQ(bridge->wait_exit(kWait), 0);
  }
}

}  // namespace
}  // namespace quillon::faults
