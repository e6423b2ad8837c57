// The quillon-gateway-sim program: it announces its port, serves one client with the options given
// on the command line, prints the request log on stderr and ends by itself when asked to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "gateway_sim/command_line.h"
#include "process/bridge_process.h"
#include "sim/place_frame.h"
#include "sim/raw_client.h"

namespace quillon::sim {
namespace {

using test::Frame;
using test::RawClient;
using namespace std::chrono_literals;

// Starts the simulator program as a child process and checks it from outside, through its exit
// code, its output and, where it serves, a raw client's connection. The serving tests first take
// the port from the child's first stdout line, since nobody can connect before it is known; -1
// stands for a missing or different line and fails the caller's assertion. They then drive
// requests and read the frames that the command-line flags should cause. The remaining tests need
// no connection and look at option errors, help and version output.
int port_of(testing::ChildProcess& sim) {
  auto line = sim.read_stdout_line(10s);
  const std::string prefix = "listening on 127.0.0.1:";
  if (!line || line->rfind(prefix, 0) != 0) return -1;
  return std::stoi(line->substr(prefix.size()));
}

TEST(SimBinary, ServesOneClientWithItsOptionsAndLogsItsRequests) {
  testing::ChildProcess sim(QUILLON_SIM_BIN,
                            {"--ticks", "manual", "--first-id", "500", "--accounts", "DU9",
                             "--server-version", "176", "--exit-after-disconnect"});
  const int port = port_of(sim);
  ASSERT_GT(port, 0);
  {
    // The client lives in its own block so that its destructor closes the connection before
    // wait_exit(); with --exit-after-disconnect the child ends only after that.
    RawClient c(port);
    EXPECT_EQ(c.connect_api(3).at(0), "176");
    // next() is used instead of a wait so that the order is checked too: version, accounts, then
    // the first order ID, with nothing in between.
    EXPECT_EQ(c.next(), (Frame{"15", "1", "DU9"}));
    EXPECT_EQ(c.next(), (Frame{"9", "1", "500"}));
    c.send({"6", "2", "1", ""});
    // Waiting for the end of the account download shows that the request was handled before the
    // client leaves, so its log line can be expected below.
    EXPECT_TRUE(c.wait_for_id("54"));
  }
  EXPECT_EQ(sim.wait_exit(10s), 0);
  const std::string log = sim.stderr_text();
  EXPECT_NE(log.find("[sim] startApi clientId=3"), std::string::npos) << log;
  EXPECT_NE(log.find("[sim] reqAccountUpdates subscribe=1"), std::string::npos) << log;
}

// A simulator that speaks up to 213 and takes offers down to 176 serves the bridge at the highest
// version of the bridge's offer: text while the bridge offers up to 193, protobuf once it offers
// 213. The bridge trades either way.
TEST(SimBinary, At213ItServesTheBridgeAtTheHighestVersionOfItsOffer) {
  testing::ChildProcess sim(QUILLON_SIM_BIN,
                            {"--ticks", "walk", "--tick-ms", "200", "--server-version", "213",
                             "--min-version", "176", "--exit-after-disconnect"});
  const int port = port_of(sim);
  ASSERT_GT(port, 0);
  auto bridge = testing::spawn_bridge(
      {{"IB_HOST", "127.0.0.1"}, {"IB_PORT", std::to_string(port)}, {"CONTRACTS", "MNQ"}});
  const auto running = [](const std::string& l) {
    return l.find(R"("status": "running")") != std::string::npos;
  };
  const auto tick = [](const std::string& l) {
    return l.find(R"("type": "tick")") != std::string::npos;
  };
  ASSERT_TRUE(bridge->wait_stdout_line(running, 20s)) << bridge->stderr_text();
  ASSERT_TRUE(bridge->wait_stdout_line(tick, 10s)) << bridge->stderr_text();
  ASSERT_TRUE(bridge->write_stdin("{\"type\": \"shutdown\"}\n"));
  EXPECT_EQ(bridge->wait_exit(20s), 0);
  EXPECT_EQ(sim.wait_exit(10s), 0);
  const std::string log = sim.stderr_text();
  const auto hello = log.find("[sim] hello v");
  ASSERT_NE(hello, std::string::npos) << log;
  int low = 0, high = 0, answered = 0;
  ASSERT_EQ(std::sscanf(log.c_str() + hello, "[sim] hello v%d..%d -> server version %d", &low,
                        &high, &answered),
            3)
      << log;
  EXPECT_EQ(answered, std::min(high, 213)) << log;
  EXPECT_GE(answered, low) << log;
}

TEST(SimBinary, FaultFlagsWithholdNextValidIdAndCloseAfterRequests) {
  testing::ChildProcess sim(QUILLON_SIM_BIN, {"--ticks", "manual", "--no-next-valid-id",
                                              "--close-after", "2", "--exit-after-disconnect"});
  const int port = port_of(sim);
  ASSERT_GT(port, 0);
  RawClient c(port);
  c.connect_api();
  // If an order ID were sent after this frame, wait_closed() would record it in seen(), where the
  // loop below looks for it.
  EXPECT_EQ(c.next().value().at(0), "15");
  // startApi, sent by connect_api(), counts as request 1, so this is the second and triggers the
  // close.
  c.send({"5", "1"});
  EXPECT_TRUE(c.wait_closed());
  for (const auto& f : c.seen()) EXPECT_NE(f.at(0), "9");
  EXPECT_EQ(sim.wait_exit(10s), 0);
}

TEST(SimBinary, ScriptedActionsFollowTheNthRequest) {
  // Each script reads as request number, action and arguments. The error's -1, 1100 and text
  // arrive as fields 2, 3 and 4 of a message 4.
  testing::ChildProcess sim(QUILLON_SIM_BIN,
                            {"--ticks", "manual", "--on-request",
                             "1:error:-1:1100:Connectivity between IB and TWS has been lost.",
                             "--on-request", "2:close", "--exit-after-disconnect"});
  const int port = port_of(sim);
  ASSERT_GT(port, 0);
  RawClient c(port);
  c.connect_api();
  // No further send is needed, because startApi was request 1. The id is compared first, so field
  // 3 is not looked up in shorter frames of other kinds, where at() would throw.
  auto lost = c.wait_for([](const Frame& f) { return f.at(0) == "4" && f.at(3) == "1100"; });
  ASSERT_TRUE(lost);
  EXPECT_EQ(lost->at(4), "Connectivity between IB and TWS has been lost.");
  c.send({"5", "1"});
  EXPECT_TRUE(c.wait_closed());
  EXPECT_EQ(sim.wait_exit(10s), 0);
}

TEST(SimBinary, FlagsOfTheSeamsRefuseTheStartOrRepeatWhatIsTold) {
  {
    testing::ChildProcess sim(QUILLON_SIM_BIN,
                              {"--ticks", "manual", "--refuse-start", "326:client id in use"});
    const int port = port_of(sim);
    ASSERT_GT(port, 0);
    RawClient c(port);
    c.connect_api();
    auto refusal = c.wait_for_id("4");
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->at(3), "326");
    EXPECT_EQ(refusal->at(4), "client id in use");
    EXPECT_TRUE(c.wait_closed());
  }
  {
    testing::ChildProcess sim(QUILLON_SIM_BIN, {"--ticks", "manual", "--repeat-executions", "both",
                                                "--repeat-commissions"});
    const int port = port_of(sim);
    ASSERT_GT(port, 0);
    RawClient c(port);
    c.connect_api();
    ASSERT_TRUE(c.wait_for_id("9"));
    // Counts only frames recorded by the waiting methods since the last clear_seen().
    const auto count = [&](const char* id) {
      std::size_t n = 0;
      for (const auto& f : c.seen()) n += f.at(0) == id ? 1 : 0;
      return n;
    };
    c.send(test::place_frame({.id = 1}));
    // The reply to this request marks the end of what the order caused; counting without such a
    // marker could miss a repeat still on its way.
    c.send({"49", "1"});
    ASSERT_TRUE(c.wait_for_id("49"));
    EXPECT_EQ(count("11"), 2u);  // execDetails twice, its commission report twice
    EXPECT_EQ(count("59"), 2u);
    // Without this the live frames would be counted again, giving 4 and 6 below instead of 2 and
    // 4.
    c.clear_seen();
    c.send(test::Frame{"7", "3", "1", "0", "", "", "", "", "", ""});
    ASSERT_TRUE(c.wait_for_id("55"));
    EXPECT_EQ(count("11"), 2u);  // listed twice, each with its report twice
    EXPECT_EQ(count("59"), 4u);
  }
  // Both flags take a value and "x" is valid for neither, so the child must exit with 2, as for an
  // unknown option.
  for (const char* bad : {"--repeat-executions", "--refuse-start"}) {
    testing::ChildProcess sim(QUILLON_SIM_BIN, {bad, "x"});
    EXPECT_EQ(sim.wait_exit(10s), 2) << bad;
  }
}

// The script fills a working stop the market has not reached, as its trigger had come: the
// client hears its execution; the trade log's days are the program's flag.
TEST(SimBinary, TheFillActionFillsAWorkingOrderAtTheLastPrice) {
  testing::ChildProcess sim(
      QUILLON_SIM_BIN, {"--ticks", "manual", "--trade-log-days", "3", "--on-request", "3:fill:1",
                        "--on-request", "3:fill:9", "--exit-after-disconnect"});
  const int port = port_of(sim);
  ASSERT_GT(port, 0);
  {
    RawClient c(port);
    c.connect_api(7);
    ASSERT_TRUE(c.wait_for_id("9"));
    c.send(
        test::place_frame({.id = 1, .action = "SELL", .type = "STP", .aux = "1000", .tif = "GTC"}));
    c.send({"49", "1"});
    const auto execution = c.wait_for_id("11");
    ASSERT_TRUE(execution);
  }
  EXPECT_EQ(sim.wait_exit(10s), 0);
  const std::string log = sim.stderr_text();
  EXPECT_NE(log.find("[sim] order 1 Filled: SLD 1 MNQ"), std::string::npos) << log;
  EXPECT_NE(log.find("[sim] order 9 is not live: not filled"), std::string::npos) << log;
}

TEST(SimBinary, RejectsUnknownOptions) {
  testing::ChildProcess sim(QUILLON_SIM_BIN, {"--bogus"});
  EXPECT_EQ(sim.wait_exit(10s), 2);
  // The search spans the blank line, so the usage text must follow the error directly on stderr.
  EXPECT_NE(sim.stderr_text().find("unknown option --bogus\n\nUsage: quillon-gateway-sim"),
            std::string::npos)
      << sim.stderr_text();
}

// Someone running the simulator by hand reads --help: every option the parser knows is there as an
// entry of its own. The options are taken from the parser's table.
TEST(SimBinary, HelpNamesEveryOptionOfTheParserAndVersionAnswers) {
  std::vector<std::string> options;
  for (const SimOption& o : sim_options()) {
    options.emplace_back(o.name);
    if (!o.alias.empty()) options.emplace_back(o.alias);
  }
  ASSERT_GT(options.size(), 20u) << "the parser's options were not found in its table";

  for (const std::string flag : {"--help", "-h"}) {
    testing::ChildProcess sim(QUILLON_SIM_BIN, {flag});
    ASSERT_EQ(sim.wait_exit(10s), 0) << flag;
    const std::string help = sim.stdout_text();
    EXPECT_EQ(help.rfind("Usage: quillon-gateway-sim [options]\n", 0), 0u) << help;
    EXPECT_EQ(sim.stderr_text(), "") << flag;
    for (const std::string& name : options) {
      // As an entry of its own: at the start of a line (after the indent) or after ", ".
      bool listed = help.find(", " + name + " ") != std::string::npos;
      for (const char after : {' ', ',', '\n'}) {
        listed = listed || help.find("\n  " + name + after) != std::string::npos;
      }
      EXPECT_TRUE(listed) << name << " is not in --help";
    }
  }

  testing::ChildProcess version(QUILLON_SIM_BIN, {"--version"});
  ASSERT_EQ(version.wait_exit(10s), 0);
  EXPECT_EQ(version.stdout_text(), std::string("quillon-gateway-sim ") + QUILLON_VERSION + "\n");
}

}  // namespace
}  // namespace quillon::sim
