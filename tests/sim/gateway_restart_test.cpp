// The simulator across connections, as a gateway behaves over a trading day: the account (orders,
// positions, executions) outlives the client, working orders fill while nobody is connected, a
// restart drops the client and refuses connections for a while, a hang keeps the socket and
// answers nothing. Driven by the tests' raw client, in-process and through the program's flags.
#include <gtest/gtest.h>

#include <thread>

#include "gateway_sim/gateway_sim.h"
#include "gateway_sim/time_text.h"
#include "process/bridge_process.h"
#include "sim/place_frame.h"
#include "sim/raw_client.h"

namespace quillon::sim {
namespace {

using test::Frame;
using test::RawClient;
using namespace std::chrono_literals;

SimOptions frozen_day() {
  SimOptions o;
  o.first_order_id = 1001;
  o.send_farm_notices = false;
  o.clock = parse_tws_time("20250715-15:00:00");
  return o;
}

// What a client with `client_id` is told on connecting: its next valid ID, the IDs reqOpenOrders
// lists, and the order IDs of the executions reqExecutions lists (all of them, no filter).
struct Picture {
  std::string next_id;
  std::vector<std::string> open_ids;
  std::vector<std::string> exec_order_ids;
};

Picture look(int port, int client_id) {
  RawClient c(port);
  c.connect_api(client_id);
  Picture p;
  if (auto id = c.wait_for_id("9")) p.next_id = id->at(2);
  c.send({"5", "1"});
  auto end = c.wait_for_id("53");
  EXPECT_TRUE(end) << "no end of the open-order list";
  for (const Frame& f : c.seen()) {
    if (f[0] == "5") p.open_ids.push_back(f[1]);
  }
  c.clear_seen();
  c.send({"7", "3", "7001", "0", "", "", "", "", "", ""});
  EXPECT_TRUE(c.wait_for_id("55"));
  for (const Frame& f : c.seen()) {
    if (f[0] == "11") p.exec_order_ids.push_back(f[2]);
  }
  return p;
}

TEST(GatewayAcrossConnections, TheAccountOutlivesTheClientAndOrdersWorkWhileNobodyIsConnected) {
  GatewaySim sim(frozen_day());
  sim.push_tick("MNQ", 21050.25);
  const int port = sim.start();
  {
    RawClient a(port);
    a.connect_api(7);
    ASSERT_TRUE(a.wait_for_id("9"));
    for (const Frame& f : test::bracket_frames()) a.send(f);
    ASSERT_TRUE(a.wait_for([](const Frame& f) { return f[0] == "11" && f[2] == "1001"; }));
  }
  ASSERT_TRUE(sim.wait_for_disconnect());

  // The same client ID sees the live exits it placed on another connection; another client ID
  // sees none of them. Both get an ID above every one in use.
  const Picture same = look(port, 7);
  EXPECT_EQ(same.next_id, "1004");
  EXPECT_EQ(same.open_ids, (std::vector<std::string>{"1002", "1003"}));
  EXPECT_EQ(same.exec_order_ids, (std::vector<std::string>{"1001"}));
  ASSERT_TRUE(sim.wait_for_disconnect());
  const Picture other = look(port, 8);
  EXPECT_EQ(other.next_id, "1004");
  EXPECT_TRUE(other.open_ids.empty());
  ASSERT_TRUE(sim.wait_for_disconnect());

  // Nobody is connected when the price crosses the stop: it fills, its OCA sibling goes.
  sim.push_tick("MNQ", 20500.0);
  ASSERT_EQ(sim.executions().size(), 2u);
  EXPECT_EQ(sim.positions().at("MNQ").quantity, 0);

  const Picture after = look(port, 7);
  EXPECT_TRUE(after.open_ids.empty());
  EXPECT_EQ(after.exec_order_ids, (std::vector<std::string>{"1001", "1002"}));
  EXPECT_EQ(sim.connections(), 4);
}

TEST(GatewayAcrossConnections, RestartDropsTheClientRefusesConnectionsThenAcceptsOnTheSamePort) {
  GatewaySim sim(frozen_day());
  const int port = sim.start();
  RawClient a(port);
  a.connect_api(7);
  ASSERT_TRUE(a.wait_for_id("9"));

  sim.restart(60s);  // long enough that the refusal below cannot race the end of the restart
  EXPECT_TRUE(a.wait_closed());
  EXPECT_FALSE(sim.accepting());
  EXPECT_THROW(RawClient refused(port), std::runtime_error);

  sim.restart(0ms);  // a second restart, over at once
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!sim.accepting() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(sim.accepting());
  RawClient b(port);
  EXPECT_EQ(b.connect_api(7).at(0), "193");
  EXPECT_EQ(b.wait_for_id("9").value().at(2), "1001");
  EXPECT_EQ(sim.restarts(), 2);
  EXPECT_EQ(sim.connections(), 2);
}

// A gateway restarted without its count of order IDs: the live exits are still listed, and the
// next valid ID is the one it was told, below them.
TEST(GatewayAcrossConnections, ARestartThatLostItsCountAnswersALowerNextValidId) {
  GatewaySim sim(frozen_day());
  sim.push_tick("MNQ", 21050.25);
  const int port = sim.start();
  {
    RawClient a(port);
    a.connect_api(7);
    ASSERT_TRUE(a.wait_for_id("9"));
    for (const Frame& f : test::bracket_frames()) a.send(f);
    ASSERT_TRUE(a.wait_for([](const Frame& f) { return f[0] == "11" && f[2] == "1001"; }));
  }
  ASSERT_TRUE(sim.wait_for_disconnect());
  sim.restart(0ms, 1001);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!sim.accepting() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(sim.accepting());
  const Picture after = look(port, 7);
  EXPECT_EQ(after.next_id, "1001");
  EXPECT_EQ(after.open_ids, (std::vector<std::string>{"1002", "1003"}));
}

TEST(GatewayAcrossConnections, HungGatewayKeepsTheSocketOpenAndAnswersNothing) {
  GatewaySim sim(frozen_day());
  const int port = sim.start();
  {
    RawClient a(port);
    a.connect_api(7);
    ASSERT_TRUE(a.wait_for_id("9"));
    sim.hang();
    a.send({"49", "1"});
    sim.push_tick("MNQ", 21000.0);
    EXPECT_FALSE(a.next(500ms)) << "a hung gateway sent something";
    EXPECT_TRUE(sim.connected());
  }
  ASSERT_TRUE(sim.wait_for_disconnect());
  {
    RawClient b(port);  // accepted, but not even the handshake is answered
    b.hello();
    EXPECT_FALSE(b.next(500ms));
  }
  ASSERT_TRUE(sim.wait_for_disconnect());
  sim.hang(false);
  RawClient c(port);
  c.connect_api(7);
  c.send({"49", "1"});
  const auto time = c.wait_for_id("49");
  ASSERT_TRUE(time);
  EXPECT_EQ(time->at(2), "1752591600");  // the frozen clock, 2025-07-15 15:00:00 UTC
}

TEST(GatewayAcrossConnections, ProgramRestartsAndHangsAtScriptedMoments) {
  // Hung once the second request has arrived; a restart with 2 s of refusals at 3 s.
  testing::ChildProcess program(
      QUILLON_SIM_BIN, {"--ticks", "manual", "--on-request", "2:hang", "--at", "3:restart:2",
                        "--exit-after-disconnect"});
  const auto line = program.read_stdout_line(10s);
  ASSERT_TRUE(line && line->rfind("listening on 127.0.0.1:", 0) == 0);
  const int port = std::stoi(line->substr(23));
  {
    RawClient a(port);
    a.connect_api(7);
    ASSERT_TRUE(a.wait_for_id("9"));
    a.send({"49", "1"});  // the second request: answered, then the gateway hangs
    ASSERT_TRUE(a.wait_for_id("49"));
    ASSERT_TRUE(program.wait_stderr_line(
        [](const std::string& l) { return l == "[sim] hung: reading and answering nothing"; }));
    a.send({"49", "1"});
    EXPECT_FALSE(a.wait_for_id("49", 500ms));
    EXPECT_TRUE(a.wait_closed(20s)) << "the restart did not drop the client";
  }
  EXPECT_THROW(RawClient refused(port), std::runtime_error);
  std::optional<RawClient> b;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!b && std::chrono::steady_clock::now() < deadline) {
    try {
      b.emplace(port);
    } catch (const std::runtime_error&) {
      std::this_thread::sleep_for(50ms);
    }
  }
  ASSERT_TRUE(b) << "never accepted again";
  EXPECT_EQ(b->connect_api(7).at(0), "193");  // the restart ended the hang
  ASSERT_TRUE(b->wait_for_id("9"));
  b.reset();  // a client that goes away by itself ends the program
  EXPECT_EQ(program.wait_exit(10s), 0);
  const std::string log = program.stderr_text();
  EXPECT_NE(log.find("[sim] restarting: refusing connections for 2000 ms"), std::string::npos);
  EXPECT_NE(log.find("[sim] accepting connections again"), std::string::npos);
}

}  // namespace
}  // namespace quillon::sim
