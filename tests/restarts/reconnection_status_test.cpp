// What the host reads around a reconnection, through the real binary with IB_RECONNECT=1: the
// "running" after it comes only once signals are taken (a signal sent on it is sent), again after
// every episode in which signals were refused, and a reconnection the gateway refuses with a reason
// (its version, the client ID in use) is one status line per episode naming that reason.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "faults/fault_rig.h"
#include "journal/scratch_folder.h"

namespace quillon::faults {
namespace {

using testing_support::ScratchFolder;

constexpr const char* kRunning = R"("status": "running")";
constexpr const char* kNotConnected = "Not connected to IB Gateway: signal for MNQ not sent";

double position_of(sim::GatewaySim& gateway, const std::string& symbol) {
  const auto positions = gateway.positions();
  const auto it = positions.find(symbol);
  return it == positions.end() ? 0.0 : it->second.quantity;
}

TEST(ReconnectionStatus, ASignalSentOnTheFirstRunningAfterARestartIsSent) {
  for (const bool journaled : {false, true}) {
    SCOPED_TRACE(journaled ? "journal on" : "journal off");
    ScratchFolder folder;
    BridgeRig rig;
    rig.sim().push_tick("MNQ", 21050.25);
    rig.start_trading({{"IB_RECONNECT", "1"},
                       {"QUILLON_JOURNAL", journaled ? folder.file("journal.sqlite") : "off"}});
    // The reconnection's open-order list comes late: its account download ends well before the
    // session has adopted its exits (and, with the journal, read the month's executions) and
    // takes signals.
    rig.sim().set_open_orders_reply(sim::OpenOrdersReply::Late, std::chrono::milliseconds(1500));
    rig.sim().restart(std::chrono::milliseconds(300));
    ASSERT_TRUE(rig.wait_stdout(kClosedStatus));
    // A signal while away: refused, and the host waits for "running" to send it again.
    ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
    ASSERT_TRUE(rig.wait_stdout(kNotConnected)) << rig.bridge().stdout_text();
    ASSERT_TRUE(rig.wait_lines(true, kRunning, 2)) << rig.bridge().stdout_text();
    // As a host that follows the protocol: the signal again, at once on "running".
    ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
    EXPECT_TRUE(eventually([&] { return position_of(rig.sim(), "MNQ") == 2; }))
        << rig.bridge().stdout_text();
    EXPECT_EQ(rig.count_lines(true, kNotConnected), 1u) << rig.bridge().stdout_text();
    rig.finish();
  }
}

struct RefusalCase {
  const char* name;
  std::function<void(sim::GatewaySim&)> refuse;
  std::function<void(sim::GatewaySim&)> serve;
  std::string reason;  // part of the one status line
};

TEST(ReconnectionStatus, AReconnectionTheGatewayRefusesIsOneStatusLineNamingWhy) {
  const RefusalCase cases[] = {
      {"version outside the offer", [](sim::GatewaySim& g) { g.answer_version(300); },
       [](sim::GatewaySim& g) { g.answer_version(std::nullopt); },
       // Both offers by default; the protobuf one alone when the suite asks for it.
       testing::suite_server_version() < 201
           ? "IB Gateway refused the reconnection (error 506: Unsupported version: the gateway "
             "accepts neither v176..193 (server version 300 is outside 176..193) nor v213 "
             "(server version 300 is outside 213..213)); the bridge tries again"
           : "IB Gateway refused the reconnection (error 506: Unsupported version: server "
             "version 300 is outside 213..213); the bridge tries again"},
      {"client ID in use", [](sim::GatewaySim& g) { g.refuse_start(sim::StartRefusal{}); },
       [](sim::GatewaySim& g) { g.refuse_start(std::nullopt); },
       "IB Gateway refused the reconnection (error 326: Unable to connect as the client id is "
       "already in use. Retry with a unique client id.)"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    BridgeRig rig;
    rig.sim().push_tick("MNQ", 21050.25);
    rig.start_trading({{"IB_RECONNECT", "1"}});
    c.refuse(rig.sim());
    rig.sim().restart(std::chrono::milliseconds(100));
    ASSERT_TRUE(rig.wait_stdout(kClosedStatus));
    // Two refused attempts (1 s and 2 s apart): one line.
    ASSERT_TRUE(rig.wait_stderr("[quillon] Reconnect attempt 2 failed"))
        << rig.bridge().stderr_text();
    EXPECT_EQ(rig.count_lines(true, c.reason), 1u) << rig.bridge().stdout_text();
    EXPECT_TRUE(rig.wait_stdout(R"({"type": "status", "status": "error", "message": ")" + c.reason))
        << rig.bridge().stdout_text();
    c.serve(rig.sim());
    ASSERT_TRUE(rig.wait_stderr("[quillon] Reconnected to IB Gateway (attempt "))
        << rig.bridge().stderr_text();
    ASSERT_TRUE(rig.wait_lines(true, kRunning, 2)) << rig.bridge().stdout_text();
    ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
    EXPECT_TRUE(eventually([&] { return position_of(rig.sim(), "MNQ") == 2; }));
    EXPECT_EQ(rig.count_lines(true, c.reason), 1u);
    rig.finish();
  }
}

}  // namespace
}  // namespace quillon::faults
