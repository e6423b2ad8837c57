// The host (or the system) ends the bridge with a termination signal: SIGTERM, SIGINT and SIGHUP
// run the same shutdown as the shutdown message (unsubscribe, disconnect, "stopped", exit status
// 0), and a bracket chain under way when the signal arrives still goes out whole first.
#include <gtest/gtest.h>
#include <signal.h>

#include "faults/fault_rig.h"

namespace quillon::faults {
namespace {

constexpr const char* kStoppedStatus =
    R"({"type": "status", "status": "stopped", "message": "Disconnected from IB Gateway"})";

// The names of the requests after the last one named `last`, in the order the gateway got them.
std::vector<std::string> names_after(const std::vector<sim::Request>& log,
                                     const std::string& last) {
  std::size_t from = log.size();
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].name == last) from = i + 1;
  }
  std::vector<std::string> names;
  for (std::size_t i = from; i < log.size(); ++i) names.push_back(log[i].name);
  return names;
}

TEST(TerminationSignal, MidSessionRunsTheShutdownAndExitsZero) {
  const std::pair<int, const char*> cases[] = {
      {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
  for (const auto& [signal, name] : cases) {
    SCOPED_TRACE(name);
    BridgeRig rig;
    rig.start_trading();
    rig.bridge().kill(signal);
    const std::optional<int> status = rig.bridge().wait_exit(kWait);
    ASSERT_TRUE(status.has_value()) << "the bridge did not exit";
    EXPECT_EQ(*status, 0) << rig.bridge().stderr_text();
    EXPECT_EQ(rig.count_lines(false, std::string("[quillon] Received ") + name + ", shutting down"),
              1u)
        << rig.bridge().stderr_text();
    EXPECT_EQ(rig.count_lines(false, "[quillon] Disconnecting from IB Gateway\u2026"), 1u);
    // The account updates are ended, the connection is closed, and the host hears "stopped" last.
    const auto updates = rig.sim().requests("reqAccountUpdates");
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[1].field("subscribe"), "0");
    EXPECT_EQ(rig.sim().requests("cancelPnL").size(), 1u);
    EXPECT_TRUE(rig.sim().wait_for_disconnect(kWait));
    const std::vector<std::string> out = rig.bridge().stdout_lines();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), kStoppedStatus);
    rig.expect_stdout_whole();
  }
}

TEST(TerminationSignal, ABracketChainUnderWayGoesOutWholeFirst) {
  BridgeRig rig;
  // The sweep before the entry waits for the end of the open-order list, so the signal arrives
  // while the chain is under way. (The start-up's own open-order query, which adopts live exits,
  // is answered at once.)
  rig.start_trading();
  ASSERT_TRUE(rig.sim().wait_for_requests("reqOpenOrders", 1, kWait));
  const std::size_t queries = rig.sim().requests("reqOpenOrders").size();
  rig.sim().set_open_orders_reply(sim::OpenOrdersReply::Late, 500ms);
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1) + R"({"contract": "ZZZ", "position": 1})" + "\n"));
  ASSERT_TRUE(rig.sim().wait_for_requests("reqOpenOrders", queries + 1, kWait))
      << rig.bridge().stderr_text();
  rig.bridge().kill(SIGTERM);

  const std::optional<int> status = rig.bridge().wait_exit(kWait);
  ASSERT_TRUE(status.has_value()) << "the bridge did not exit";
  EXPECT_EQ(*status, 0) << rig.bridge().stderr_text();
  // The bracket's three orders, then the shutdown; the line read with it is never handled.
  EXPECT_EQ(names_after(rig.sim().requests(), "reqOpenOrders"),
            (std::vector<std::string>{"placeOrder", "placeOrder", "placeOrder", "reqAccountUpdates",
                                      "cancelPnL"}));
  EXPECT_EQ(rig.count_lines(true, "Signal dropped: ZZZ"), 0u);
  EXPECT_EQ(rig.bridge().stdout_lines().back(), kStoppedStatus);
}

}  // namespace
}  // namespace quillon::faults
