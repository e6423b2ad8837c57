// The real binary negotiating with a gateway in the test that speaks only some server versions:
// at start, a gateway that refuses the text offer is spoken to in protobuf within the one 10 s
// wait; at a reconnection to a gateway that now refuses 213, the bridge falls back to text; a
// gateway that accepts neither gets one status line naming both offers. stderr says which
// protocol and version were negotiated.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "gateway_sim/gateway_sim.h"
#include "process/bridge_process.h"
#include "tws/negotiating_server.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using tws::testing::NegotiatingServer;
using tws::testing::Refuse;

constexpr const char* kConnected =
    R"({"type": "status", "status": "connected", "message": "Connected to IB Gateway. Waiting for account value\u2026"})";

auto equals(std::string expected) {
  return [expected = std::move(expected)](const std::string& line) { return line == expected; };
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::unique_ptr<ChildProcess> spawn_against(int port, bool reconnect = false) {
  return testing::spawn_bridge({{"IB_HOST", "127.0.0.1"},
                                {"IB_PORT", std::to_string(port)},
                                {"IB_CLIENT_ID", "7"},
                                {"IB_RECONNECT", reconnect ? "1" : "0"},
                                {"QUILLON_JOURNAL", "off"}});
}

TEST(ProtocolFallback, AGatewayThatRefusesTextAtStartIsSpokenToInProtobufAndBackInTextLater) {
  NegotiatingServer gateway(201, 225, Refuse::ByClosing, 4, 60s);
  auto bridge = spawn_against(gateway.port(), true);
  const std::string protobuf =
      "[quillon] Negotiated the protobuf protocol at server version 213, offered v213 after "
      "v176..193 was refused (the server closed the connection during the handshake)";
  ASSERT_TRUE(has(bridge->stderr_lines(), protobuf) || bridge->wait_stderr_line(equals(protobuf)));
  EXPECT_TRUE(has(bridge->stdout_lines(), kConnected) ||
              bridge->wait_stdout_line(equals(kConnected)));

  // The gateway is replaced by one of 176..193, which refuses 213: the reconnection offers the
  // protocol that was accepted last, then falls back to text.
  gateway.setRange(176, 193);
  gateway.closeClient();
  const std::string text =
      "[quillon] Negotiated the text protocol at server version 193, offered v176..193 after "
      "v213 was refused (the server closed the connection during the handshake)";
  EXPECT_TRUE(bridge->wait_stderr_line(equals(text), 30s));
  EXPECT_TRUE(bridge->wait_stderr_line(equals("[quillon] Reconnected to IB Gateway (attempt 1)")));
  EXPECT_EQ(gateway.hellos(), (std::vector<std::string>{"v176..193", "v213", "v213", "v176..193"}));
  bridge->close_stdin();
  EXPECT_EQ(bridge->wait_exit(), 0);
}

// At a reconnection the same: one status line for the episode, however many attempts it takes,
// then the bridge connects again once the gateway speaks a version it offers.
TEST(ProtocolFallback, AGatewayThatAcceptsNeitherAtAReconnectionIsOneStatusLineNamingBoth) {
  NegotiatingServer gateway(176, 193, Refuse::WithItsOwnVersion, 12, 90s);
  auto bridge = spawn_against(gateway.port(), true);
  ASSERT_TRUE(has(bridge->stdout_lines(), kConnected) ||
              bridge->wait_stdout_line(equals(kConnected)));
  gateway.setRange(200, 200);
  gateway.closeClient();
  const std::string refused =
      R"j({"type": "status", "status": "error", "message": "IB Gateway refused the )j"
      R"j(reconnection (error 506: Unsupported version: the gateway accepts neither v176..193 )j"
      R"j((server version 200 is outside 176..193) nor v213 (server version 200 is outside )j"
      R"j(213..213)); the bridge tries again"})j";
  ASSERT_TRUE(bridge->wait_stdout_line(equals(refused), 30s));
  // A second refused attempt of the episode says nothing more on stdout.
  ASSERT_TRUE(bridge->wait_stderr_line(
      [](const std::string& line) {
        return line.rfind("[quillon] Reconnect attempt 2 failed: Unsupported version", 0) == 0;
      },
      30s));
  gateway.setRange(176, 193);
  EXPECT_TRUE(
      bridge->wait_stderr_line(equals("[quillon] Negotiated the text protocol at server version "
                                      "193, offered v176..193"),
                               30s));
  const std::vector<std::string> out = bridge->stdout_lines();
  EXPECT_EQ(std::count(out.begin(), out.end(), refused), 1);
  bridge->close_stdin();
  EXPECT_EQ(bridge->wait_exit(), 0);
}

// The same against the simulator: one of server version 213 whose minimum is 213 (--min-version)
// closes on the text offer, and the bridge speaks protobuf to it; restarted as one that answers
// 193, it refuses the bridge's 213 and is spoken to in text.
TEST(ProtocolFallback, TheSimulatorAboveTheTextRangeIsSpokenToInProtobufAndAt193InText) {
  sim::SimOptions options;
  options.server_version = 213;
  options.min_version = 213;
  sim::GatewaySim gateway(options);
  gateway.start();
  auto bridge = spawn_against(gateway.port(), true);
  const std::string protobuf =
      "[quillon] Negotiated the protobuf protocol at server version 213, offered v213 after "
      "v176..193 was refused (the server closed the connection during the handshake)";
  ASSERT_TRUE(has(bridge->stderr_lines(), protobuf) || bridge->wait_stderr_line(equals(protobuf)));
  ASSERT_TRUE(has(bridge->stdout_lines(), kConnected) ||
              bridge->wait_stdout_line(equals(kConnected)));
  ASSERT_TRUE(bridge->wait_stderr_line(
      equals("[quillon] Bridge ready. Reading signals from stdin\xe2\x80\xa6")));

  gateway.answer_version(193);
  gateway.restart(std::chrono::milliseconds(100));
  const std::string text =
      "[quillon] Negotiated the text protocol at server version 193, offered v176..193 after "
      "v213 was refused (server version 193 is outside 213..213)";
  EXPECT_TRUE(bridge->wait_stderr_line(equals(text), 30s));
  EXPECT_TRUE(bridge->wait_stderr_line(
      [](const std::string& line) {
        return line.rfind("[quillon] Reconnected to IB Gateway (attempt ", 0) == 0;
      },
      30s));
  bridge->close_stdin();
  EXPECT_EQ(bridge->wait_exit(), 0);
}

TEST(ProtocolFallback, AGatewayThatAcceptsNeitherIsOneStatusLineNamingBoth) {
  NegotiatingServer gateway(200, 200, Refuse::WithItsOwnVersion);
  auto bridge = spawn_against(gateway.port());
  EXPECT_EQ(bridge->wait_exit(40s), 1);
  EXPECT_EQ(
      bridge->stdout_lines(),
      (std::vector<std::string>{
          R"j({"type": "status", "status": "error", "message": "IB Gateway connection failed: )j"
          R"j(IB error 506: Unsupported version: the gateway accepts neither v176..193 (server )j"
          R"j(version 200 is outside 176..193) nor v213 (server version 200 is outside )j"
          R"j(213..213)"})j",
          R"({"type": "status", "status": "error", "message": "Timed out waiting for IB connection"})"}));
  EXPECT_EQ(gateway.hellos(), (std::vector<std::string>{"v176..193", "v213"}));
}

}  // namespace
}  // namespace quillon
