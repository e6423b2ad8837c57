// The broker session end to end: the real `quillon` binary driven through its pipes as the host
// drives it, against the gateway simulator on loopback. Start-up requests in order, the time-out
// and refused-connection paths, gateway errors, a connection closed by the gateway, and shutdown.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "account/ledger_format.h"
#include "config/contract.h"
#include "gateway_sim/gateway_sim.h"
#include "host/clock.h"
#include "process/bridge_process.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using sim::GatewaySim;
using sim::Request;
using testing::ChildProcess;

constexpr const char* kConnected =
    R"({"type": "status", "status": "connected", "message": "Connected to IB Gateway. Waiting for account value\u2026"})";
constexpr const char* kTimedOut =
    R"({"type": "status", "status": "error", "message": "Timed out waiting for IB connection"})";
constexpr const char* kReady = "[quillon] Bridge ready. Reading signals from stdin\xe2\x80\xa6";
constexpr const char* kStopped =
    R"({"type": "status", "status": "stopped", "message": "Disconnected from IB Gateway"})";

auto equals(std::string expected) {
  return [expected = std::move(expected)](const std::string& line) { return line == expected; };
}
auto starts_with(std::string prefix) {
  return
      [prefix = std::move(prefix)](const std::string& line) { return line.rfind(prefix, 0) == 0; };
}

std::unique_ptr<ChildProcess> spawn_against(int port, const std::string& contracts = "MNQ") {
  return testing::spawn_bridge(testing::with_suite_protocol({{"IB_HOST", "127.0.0.1"},
                                                             {"IB_PORT", std::to_string(port)},
                                                             {"IB_CLIENT_ID", "7"},
                                                             {"CONTRACTS", contracts}}));
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// True when `line` is on stderr (stdout) already or arrives within the wait, whatever was read
// before: the threads' lines interleave in any order.
bool stderr_has(ChildProcess& bridge, const std::string& line) {
  return contains(bridge.stderr_lines(), line) || bridge.wait_stderr_line(equals(line));
}
bool stdout_has(ChildProcess& bridge, const std::string& line) {
  return contains(bridge.stdout_lines(), line) || bridge.wait_stdout_line(equals(line));
}

// The simulator's defaults at the server version the suite runs at.
sim::SimOptions at_suite_version() {
  sim::SimOptions options;
  options.server_version = testing::suite_server_version();
  return options;
}

// The requests the bridge made, without the handshake's startApi and the reader thread's reqPnL.
std::vector<Request> main_thread_requests(const GatewaySim& gateway) {
  std::vector<Request> out;
  for (const Request& r : gateway.requests()) {
    if (r.name != "startApi" && r.name != "reqPnL") out.push_back(r);
  }
  return out;
}

TEST(BridgeSession, StartUpReportsConnectedAndSubscribesInOrder) {
  sim::SimOptions options;
  options.first_order_id = 41;
  options.accounts = "DU1234567,DU7654321";
  options.server_version = testing::suite_server_version();
  GatewaySim gateway(options);
  gateway.start();
  auto bridge = spawn_against(gateway.port(), "MNQ,XYZ,ES");

  EXPECT_TRUE(stdout_has(*bridge, kConnected));
  EXPECT_TRUE(stderr_has(*bridge, "[quillon] nextValidId=41"));
  ASSERT_TRUE(stderr_has(*bridge, kReady));
  ASSERT_TRUE(gateway.wait_for_requests("reqExecutions"));
  ASSERT_TRUE(gateway.wait_for_requests("reqPnL"));
  ASSERT_TRUE(gateway.wait_for_requests("reqAllOpenOrders"));

  const std::string month = _front_month(SystemClock().local_date());
  const std::vector<Request> requests = main_thread_requests(gateway);
  // In the protobuf protocol the bridge does not ask for contract details (their layout there is
  // not one it reads): the requests after the market data move up by two.
  const bool details = testing::suite_server_version() < 201;
  const std::size_t d = details ? 0 : 2;
  ASSERT_EQ(requests.size(), 9u - d);
  EXPECT_EQ(requests[0].name, "reqAccountUpdates");
  EXPECT_EQ(requests[0].field("subscribe"), "1");
  EXPECT_EQ(requests[0].field("acctCode"), "");
  EXPECT_EQ(requests[1].name, "reqMarketDataType");
  EXPECT_EQ(requests[1].field("marketDataType"), "3");
  EXPECT_EQ(requests[2].name, "reqMktData");
  EXPECT_EQ(requests[2].field("reqId"), "100");
  EXPECT_EQ(requests[2].field("symbol"), "MNQ");
  EXPECT_EQ(requests[2].field("lastTradeDateOrContractMonth"), month);
  EXPECT_EQ(requests[3].name, "reqMktData");
  EXPECT_EQ(requests[3].field("reqId"), "102");
  EXPECT_EQ(requests[3].field("symbol"), "ES");
  EXPECT_EQ(requests[3].field("lastTradeDateOrContractMonth"), month);
  // The day's session hours of each contract (its end-of-day exits are released before an early
  // close), under 6000 + the index.
  if (details) {
    EXPECT_EQ(requests[4].name, "reqContractDetails");
    EXPECT_EQ(requests[4].field("reqId"), "6000");
    EXPECT_EQ(requests[4].field("symbol"), "MNQ");
    EXPECT_EQ(requests[4].field("lastTradeDateOrContractMonth"), month);
    EXPECT_EQ(requests[5].name, "reqContractDetails");
    EXPECT_EQ(requests[5].field("reqId"), "6002");
    EXPECT_EQ(requests[5].field("symbol"), "ES");
  }
  EXPECT_EQ(requests[6 - d].name, "reqExecutions");
  EXPECT_EQ(requests[6 - d].field("reqId"), "7001");
  EXPECT_EQ(requests[6 - d].field("clientId"), "7");
  EXPECT_EQ(requests[6 - d].field("time"), month_start_filter_time(SystemClock().utc_now()));
  EXPECT_EQ(requests[7 - d].name, "reqOpenOrders");     // live exits to adopt
  EXPECT_EQ(requests[8 - d].name, "reqAllOpenOrders");  // other clients' orders on our symbols

  const std::vector<Request> pnl = gateway.requests("reqPnL");
  ASSERT_EQ(pnl.size(), 1u);
  EXPECT_EQ(pnl[0].field("reqId"), "8002");
  EXPECT_EQ(pnl[0].field("account"), "DU1234567");
  // managedAccounts came before nextValidId.
  EXPECT_TRUE(stderr_has(
      *bridge, "[quillon] Account ID: DU1234567 \xe2\x80\x94 subscribing to real-time P&L"));

  // Shutdown: unsubscribe, cancel the P&L, disconnect, "stopped". (Lines the reader thread had
  // already received may still follow it during the pause.)
  ASSERT_TRUE(bridge->write_stdin("{\"type\": \"shutdown\"}\n"));
  EXPECT_EQ(bridge->wait_exit(), 0);
  EXPECT_TRUE(contains(bridge->stdout_lines(), kStopped));
  const std::vector<Request> all = gateway.requests();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[all.size() - 2].name, "reqAccountUpdates");
  EXPECT_EQ(all[all.size() - 2].field("subscribe"), "0");
  EXPECT_EQ(all.back().name, "cancelPnL");
  EXPECT_EQ(all.back().field("reqId"), "8002");
  EXPECT_TRUE(gateway.wait_for_disconnect());
  const auto err = bridge->stderr_lines();
  EXPECT_TRUE(contains(err, "[quillon] Disconnecting from IB Gateway\xe2\x80\xa6"));
}

// An account without live CME data (the simulator's default, as a paper account) is sent delayed
// quotes: bid 66, ask 67, last 68. The delayed last price becomes the host's `tick` line, as the
// live last price does for an account with live data; the delayed bid, sent first, does not.
TEST(BridgeSession, TickLinesForDelayedAndLiveDataAccounts) {
  for (const bool live : {false, true}) {
    sim::SimOptions options;
    options.live_data = live;
    options.server_version = testing::suite_server_version();
    GatewaySim gateway(options);
    gateway.start();
    auto bridge = spawn_against(gateway.port());
    ASSERT_TRUE(stderr_has(*bridge, kReady));
    ASSERT_TRUE(gateway.wait_for_requests("reqMktData"));
    gateway.push_tick("MNQ", 21111.25);
    ASSERT_TRUE(bridge->wait_stdout_line(starts_with(R"({"type": "tick")"))) << live;
    std::vector<std::string> ticks;
    for (const auto& line : bridge->stdout_lines()) {
      if (line.rfind(R"({"type": "tick")", 0) == 0) ticks.push_back(line);
    }
    EXPECT_EQ(ticks.front(), R"({"type": "tick", "contract": "MNQ", "price": 21111.25})") << live;
    ASSERT_TRUE(bridge->write_stdin("{\"type\": \"shutdown\"}\n"));
    EXPECT_EQ(bridge->wait_exit(), 0);
  }
}

TEST(BridgeSession, AGatewayThatNeverSendsAnOrderIdTimesOutWithoutReadingStdin) {
  sim::SimOptions options;
  options.send_next_valid_id = false;
  options.server_version = testing::suite_server_version();
  GatewaySim gateway(options);
  gateway.start();
  auto bridge = spawn_against(gateway.port());
  // Were stdin read, this would end the bridge with status 0.
  ASSERT_TRUE(bridge->write_stdin("{\"type\": \"shutdown\"}\n"));
  EXPECT_EQ(bridge->wait_exit(30s), 1);
  ASSERT_FALSE(bridge->stdout_lines().empty());
  EXPECT_EQ(bridge->stdout_lines().back(), kTimedOut);
  const auto err = bridge->stderr_lines();
  EXPECT_FALSE(contains(err, kReady));
  for (const Request& r : gateway.requests()) EXPECT_NE(r.name, "reqAccountUpdates");
}

// When no order ID can come any more (nothing listens on the port, or the gateway closes before
// sending one), the wait still runs its 10 seconds before the time-out status and exit status 1:
// a host that restarts the bridge on every exit 1 must not retry every few milliseconds. Both
// cases run side by side, so the test costs one wait.
TEST(BridgeSession, TheConnectionWaitRunsToItsEndWhenNoOrderIdCanCome) {
  // A port that nothing listens on: bind an ephemeral one, then close it.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const int refused_port = ntohs(addr.sin_port);
  ::close(fd);

  sim::SimOptions options;
  options.send_next_valid_id = false;
  options.close_after_requests = 1;  // startApi
  options.server_version = testing::suite_server_version();
  GatewaySim gateway(options);
  gateway.start();

  const auto started = std::chrono::steady_clock::now();
  auto refused = spawn_against(refused_port);
  auto closed = spawn_against(gateway.port());
  EXPECT_EQ(refused->wait_exit(40s), 1);
  EXPECT_EQ(closed->wait_exit(40s), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 10s);
  // The reason comes just before the time-out, which stays the last line.
  EXPECT_EQ(
      refused->stdout_lines(),
      (std::vector<std::string>{
          R"({"type": "status", "status": "error", "message": "IB Gateway connection failed: )"
          R"(IB error 502: Couldn't connect to TWS at 127.0.0.1:)" +
              std::to_string(refused_port) + R"(: Connection refused"})",
          kTimedOut}));
  EXPECT_EQ(
      closed->stdout_lines(),
      (std::vector<std::string>{
          R"({"type": "status", "status": "error", "message": "Connection to IB Gateway closed"})",
          kTimedOut}));
  EXPECT_EQ(gateway.connections(), 1);
}

TEST(BridgeSession, GatewayErrorsByClass) {
  GatewaySim gateway(at_suite_version());
  gateway.start();
  auto bridge = spawn_against(gateway.port());
  ASSERT_TRUE(bridge->wait_stderr_line(equals(kReady)));

  gateway.send_error(-1, 2104, "Market data farm connection is OK:probe");
  gateway.send_error(-1, 1100, "Connectivity between IB and Trader Workstation has been lost.");
  gateway.send_error(101, 200, "No security definition has been found for the request");
  ASSERT_TRUE(
      bridge->wait_stderr_line(equals("[quillon] ERROR reqId=101 code=200: No security definition "
                                      "has been found for the request")));
  EXPECT_TRUE(bridge->wait_stdout_line(equals(
      R"({"type": "status", "status": "error", "message": "IB error 1100: Connectivity between IB and Trader Workstation has been lost."})")));

  const auto err = bridge->stderr_lines();
  EXPECT_TRUE(contains(err, "[quillon] INFO 2104: Market data farm connection is OK:probe"));
  EXPECT_TRUE(contains(err,
                       "[quillon] ERROR reqId=-1 code=1100: Connectivity between IB and Trader "
                       "Workstation has been lost."));
  for (const std::string& line : err) {
    EXPECT_EQ(line.find("code=2104"), std::string::npos) << line;
  }
  for (const std::string& line : bridge->stdout_lines()) {
    EXPECT_EQ(line.find("2104"), std::string::npos) << line;
    EXPECT_EQ(line.find("IB error 200"), std::string::npos) << line;
  }
  bridge->close_stdin();
  EXPECT_EQ(bridge->wait_exit(), 0);
}

TEST(BridgeSession, AConnectionClosedByTheGatewayIsReportedAndSignalsAreStillRead) {
  GatewaySim gateway(at_suite_version());
  gateway.start();
  auto bridge = spawn_against(gateway.port());
  ASSERT_TRUE(bridge->wait_stderr_line(equals(kReady)));

  gateway.close_connection();
  EXPECT_TRUE(bridge->wait_stdout_line(equals(
      R"({"type": "status", "status": "error", "message": "Connection to IB Gateway closed"})")));
  // Still reading: a bad line is logged.
  ASSERT_TRUE(bridge->write_stdin("not json\n"));
  EXPECT_TRUE(bridge->wait_stderr_line(starts_with("[quillon] Bad JSON on stdin: ")));

  // A later shutdown runs all its steps and reports "stopped".
  ASSERT_TRUE(bridge->write_stdin("{\"type\": \"shutdown\"}\n"));
  EXPECT_TRUE(
      bridge->wait_stderr_line(equals("[quillon] Disconnecting from IB Gateway\xe2\x80\xa6")));
  EXPECT_EQ(bridge->wait_exit(), 0);
  EXPECT_EQ(bridge->stdout_lines().back(), kStopped);
}

TEST(BridgeSession, LedgerReportsTheAccountAndThisMonthsRealizedPnl) {
  GatewaySim gateway(at_suite_version());
  const sim::UtcTime now = gateway.now();
  gateway.add_execution("MNQ", "SLD", 1, 21000.0, now, 125.5);
  // Before the start of this month: outside the query's filter time.
  gateway.add_execution("MNQ", "BOT", 1, 20000.0, now - std::chrono::days(40), 1000.0);
  gateway.start();
  auto bridge = spawn_against(gateway.port());

  const auto month_line = bridge->wait_stdout_line([](const std::string& line) {
    return line.rfind(R"({"type": "account")", 0) == 0 &&
           line.find(R"("realized_pnl_month": null)") == std::string::npos;
  });
  ASSERT_TRUE(month_line);
  EXPECT_NE(month_line->find(R"("realized_pnl_month": 125.5})"), std::string::npos) << *month_line;
  ASSERT_TRUE(bridge->wait_stdout_line(starts_with(R"({"type": "validation")")));
  // The NLV came before the end of the month query.
  const auto out = bridge->stdout_lines();
  EXPECT_TRUE(std::any_of(
      out.begin(), out.end(),
      starts_with(
          R"({"type": "status", "status": "running", "message": "Ready to trade. Account $)")));
  // A refresh writes account, positions and validation in that order. The snapshot may end in
  // the middle of a refresh that the reader thread is still writing; that last one is not judged.
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i].rfind(R"({"type": "account")", 0) != 0) continue;
    if (i + 2 >= out.size()) break;
    EXPECT_EQ(out[i + 1].rfind(R"({"type": "positions")", 0), 0u) << out[i + 1];
    EXPECT_EQ(out[i + 2].rfind(R"({"type": "validation")", 0), 0u) << out[i + 2];
  }
  bridge->close_stdin();
  EXPECT_EQ(bridge->wait_exit(), 0);
}

}  // namespace
}  // namespace quillon
