// The host misbehaves with the bridge's pipes: it stops reading stdout for a while (the bridge's
// output writer waits, orders still go out at once, and nothing that matters is dropped), closes
// stdout for good (trading goes on, exit 0 at the end of input), closes stderr (no status line is
// lost for a diagnostic it cannot write), or closes stdin at once (connect, ready, shut down, exit
// 0).
#include <gtest/gtest.h>

#include <thread>

#include "faults/fault_rig.h"

namespace quillon::faults {
namespace {

// The order IDs of the fill lines, in the order the host read them.
std::vector<std::string> fill_order_ids(const std::vector<std::string>& lines) {
  std::vector<std::string> ids;
  for (const auto& line : lines) {
    if (contains(line, R"("type": "fill")")) ids.push_back(member(line, "order_id"));
  }
  return ids;
}

TEST(HostStopsReading, FiveSecondsDuringATickStormWithFills) {
  constexpr auto kPause = 5s;
  constexpr int kSignals = 12;
  // A held long of 2 (the size at this NLV), so every order is a plain market order: the position
  // only flips between +2 and -2 and no sweep waits behind the storm.
  BridgeRig rig;
  rig.sim().add_position("MNQ", 2, 21000.0);
  rig.start_trading();
  ASSERT_TRUE(rig.wait_stdout(R"({"contract": "MNQ", "qty": 2})"));
  // A small pipe, so that a few fills fill it while the host is away.
  const std::size_t capacity = rig.bridge().set_stdout_capacity(4096);
  ASSERT_GT(capacity, 0u);

  rig.bridge().pause_stdout(true);
  const auto paused_at = std::chrono::steady_clock::now();
  sim::StormOptions storm;
  storm.frames = kSanitized ? 50'000 : 200'000;
  rig.sim().start_storm(storm);
  // Reversals, their market orders working until all are placed, so that each is compared with
  // the target of the order before it in flight and places one order. Each is written once the
  // gateway has the order of the one before, so that none supersedes another (the gateway's side
  // is awaited: stderr waits behind the stalled stdout in the one output writer). Then the fills
  // come together, and pile up behind the host that does not read.
  rig.sim().hold_market_fills(true);
  for (int i = 0; i < kSignals; ++i) {
    ASSERT_TRUE(rig.write(signal_line("MNQ", i % 2 == 0 ? -1 : 1)));
    ASSERT_TRUE(rig.sim().wait_for_requests("placeOrder", static_cast<std::size_t>(i + 1), kWait))
        << "signal " << i;
  }
  rig.sim().hold_market_fills(false);

  // The host stays away 5 s, and at any rate until the bridge has written into the pipe. How full
  // the pipe gets is not ours to promise: the writer hands what is queued to one write(2), and a
  // write no larger than a pipe goes in whole or waits, so a large batch may wait while most of
  // the pipe is free.
  const bool written = eventually([&] { return rig.bridge().stdout_unread_bytes() > 0; }, kWait);
  EXPECT_TRUE(written) << rig.bridge().stdout_unread_bytes() << " of " << capacity << " bytes";
  std::this_thread::sleep_until(paused_at + kPause);
  rig.bridge().pause_stdout(false);

  // Every signal was handled; every execution reaches the host as one fill line, in order.
  ASSERT_TRUE(eventually([&] {
    return rig.count_lines(false, "MNQ @ MKT") >= std::size_t{kSignals};
  })) << rig.bridge().stderr_text();
  EXPECT_EQ(rig.count_lines(false, "Skipping signal"), 0u);
  // Once the gateway has every placed order, the executions are final (its clock stands still).
  const std::vector<long> placed = placed_ids(rig.bridge().stderr_lines());
  ASSERT_EQ(placed.size(), static_cast<std::size_t>(kSignals));
  ASSERT_TRUE(rig.sim().wait_for_requests("placeOrder", placed.size(), kWait));
  const std::size_t executions = rig.sim().executions().size();
  EXPECT_EQ(executions, placed.size());
  ASSERT_TRUE(rig.wait_lines(true, R"("type": "fill")", executions))
      << rig.count_lines(true, R"("type": "fill")") << " of " << executions;
  std::vector<std::string> expected;
  for (const auto& e : rig.sim().executions()) expected.push_back(std::to_string(e.order_id));
  EXPECT_EQ(fill_order_ids(rig.bridge().stdout_lines()), expected);

  rig.expect_reading_signals();
  rig.finish();
}

// A frozen host UI: stdout is not read for 10 s while ticks and account updates flow. A signal
// sent meanwhile still reaches the gateway at once (the output writer waits, not the order path
// or the gateway reader), and once the host reads again it gets its fill and the newest account.
TEST(HostStopsReading, TenSecondsWhileTicksAndAccountsFlowAndOrdersStillGoOut) {
  constexpr auto kPause = 10s;
  sim::SimOptions options;
  options.tick_source = sim::TickSource::RandomWalk;
  options.tick_interval = 50ms;
  BridgeRig rig(options);
  rig.sim().add_position("MNQ", 2, 21000.0);
  rig.start_trading();
  ASSERT_TRUE(rig.wait_stdout(R"({"contract": "MNQ", "qty": 2})"));
  const std::size_t capacity = rig.bridge().set_stdout_capacity(4096);
  ASSERT_GT(capacity, 0u);

  rig.bridge().pause_stdout(true);
  const auto paused_at = std::chrono::steady_clock::now();
  long nlv = 1'100'000;
  const auto account_update = [&] {
    rig.sim().send_account_value("NetLiquidation", std::to_string(++nlv), "USD");
  };
  // Account updates until the pipe is at least half full and the bridge's writer waits.
  ASSERT_TRUE(eventually([&] {
    account_update();
    return rig.bridge().stdout_unread_bytes() * 2 > capacity;
  }));
  for (int i = 0; i < 20; ++i) account_update();

  // A reversal: one market order, placed while the host still reads nothing.
  ASSERT_TRUE(rig.write(signal_line("MNQ", -1)));
  EXPECT_TRUE(rig.sim().wait_for_requests("placeOrder", 1, kPause / 2));
  EXPECT_LT(std::chrono::steady_clock::now(), paused_at + kPause)
      << "the order waited for the host";
  while (std::chrono::steady_clock::now() < paused_at + kPause) {
    account_update();
    std::this_thread::sleep_for(100ms);
  }
  const std::string newest = R"("net_liq": )" + std::to_string(nlv) + ".0";
  rig.bridge().pause_stdout(false);

  ASSERT_TRUE(rig.wait_stdout(R"("type": "fill")")) << rig.bridge().stdout_text().substr(0, 2000);
  ASSERT_TRUE(rig.wait_stdout(newest)) << newest;
  rig.expect_reading_signals();
  rig.finish();
}

TEST(HostClosesStdout, TradingGoesOnAndTheBridgeExitsZeroAtTheEndOfInput) {
  BridgeRig rig;
  rig.start_trading();
  rig.bridge().close_stdout();
  rig.sim().push_tick("MNQ", 21001.25);  // its tick line meets the closed pipe

  // Signals still reach the gateway, and their fills meet the closed pipe too.
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.sim().wait_for_requests("placeOrder", 3, kWait)) << rig.bridge().stderr_text();
  // The output writer meets the closed pipe at its first write, whenever it runs; only a line a
  // callback pushes after that throws in the callback, and the lines of the fill may all have
  // been queued before it. The account moves until a callback has met the closed pipe.
  long nlv = 1'100'000;
  ASSERT_TRUE(eventually([&] {
    rig.sim().send_account_value("NetLiquidation", std::to_string(++nlv), "USD");
    return rig.count_lines(false, "Exception in a callback") > 0;
  })) << rig.bridge().stderr_text();
  // A reversal: a market order, or another bracket while the new position is not known yet.
  ASSERT_TRUE(rig.write(signal_line("MNQ", -1)));
  ASSERT_TRUE(rig.sim().wait_for_requests("placeOrder", 4, kWait)) << rig.bridge().stderr_text();

  rig.finish();
  EXPECT_TRUE(rig.wait_stderr("Disconnecting from IB Gateway")) << rig.bridge().stderr_text();
}

TEST(HostClosesStdout, ThenTheGatewayClosesAndTheBridgeStillExitsZero) {
  BridgeRig rig;
  rig.start_trading();
  rig.bridge().close_stdout();
  rig.sim().close_connection();  // the close is reported on the reader thread, to a closed pipe
  ASSERT_TRUE(rig.sim().wait_for_disconnect(kWait));
  rig.sim().stop();
  ASSERT_TRUE(rig.write(R"(not json)"
                        "\n"));
  EXPECT_TRUE(rig.wait_stderr("Bad JSON on stdin")) << rig.bridge().stderr_text();
  rig.finish();
}

// Every refusal logs a diagnostic before its status line. Once the host has closed stderr the
// diagnostic cannot be written, and the status line after it must still reach stdout, each time.
TEST(HostClosesStderr, EveryRefusalStillReachesStdout) {
  BridgeRig rig;
  rig.start_trading({{"MAX_POSITION", "2"}});  // a bracket is 2 at this NLV
  rig.bridge().close_stderr();
  constexpr int kSignals = 5;
  const std::string refusal =
      R"({"type": "status", "status": "blocked", "message": "Target 4 for MNQ is beyond MAX_POSITION=2"})";
  for (int i = 1; i <= kSignals; ++i) {
    ASSERT_TRUE(rig.write(R"({"contract": "MNQ", "position": 2, "price": 21050.25})"
                          "\n"));
    ASSERT_TRUE(rig.wait_lines(true, refusal, static_cast<std::size_t>(i)))
        << "refusal " << i << " lost\n"
        << rig.bridge().stdout_text();
  }
  // And a signal that trades still trades.
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  EXPECT_TRUE(rig.sim().wait_for_requests("placeOrder", 1, kWait));
  rig.finish();
}

TEST(HostClosesStdin, AtOnceTheBridgeConnectsShutsDownAndExitsZero) {
  BridgeRig rig;
  rig.spawn();
  rig.bridge().close_stdin();
  const std::optional<int> status = rig.bridge().wait_exit(kWait);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0) << rig.bridge().stderr_text();
  EXPECT_EQ(rig.count_lines(false, kReadyLine), 1u);
  EXPECT_EQ(rig.count_lines(false, "[quillon] Disconnecting from IB Gateway\u2026"), 1u);
  // Subscribed, then unsubscribed, in that order.
  const auto updates = rig.sim().requests("reqAccountUpdates");
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[0].field("subscribe"), "1");
  EXPECT_EQ(updates[1].field("subscribe"), "0");
  EXPECT_EQ(rig.count_lines(true, R"("status": "stopped")"), 1u) << rig.bridge().stdout_text();
  rig.expect_stdout_whole();
}

}  // namespace
}  // namespace quillon::faults
