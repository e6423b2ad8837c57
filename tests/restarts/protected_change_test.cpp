// Protected changes (PROTECT_CHANGES=1) through the real binary against the simulator: a change of
// a held position gets a stop and an end-of-day exit of its own once its order has filled, sized
// to the whole position and measured from the fill; a reduction replaces them with smaller ones, a
// close to flat leaves none, and a restarted bridge adopts them like a bracket's. Each case ends
// with the account at the target and the working exits' quantities equal to the position.
#include <gtest/gtest.h>

#include <unistd.h>
#include <csignal>
#include <filesystem>

#include "faults/fault_rig.h"
#include "journal/journal_open.h"
#include "journal/scratch_folder.h"
#include "restarts/journal_rows.h"

namespace quillon::faults {
namespace {

double position_of(sim::GatewaySim& gateway, const std::string& symbol) {
  const auto positions = gateway.positions();
  const auto it = positions.find(symbol);
  return it == positions.end() ? 0.0 : it->second.quantity;
}

std::optional<sim::SimOrder> order_of(sim::GatewaySim& gateway, long order_id) {
  for (const auto& o : gateway.orders()) {
    if (o.order_id == order_id) return o;
  }
  return std::nullopt;
}

std::string status_of(sim::GatewaySim& gateway, long order_id) {
  const auto o = order_of(gateway, order_id);
  return o ? o->status() : "";
}

// The orders still working at the simulator, by ID.
std::vector<long> working_ids(sim::GatewaySim& gateway) {
  std::vector<long> ids;
  for (const auto& o : gateway.orders()) {
    if (!o.done()) ids.push_back(o.order_id);
  }
  return ids;
}

// The exits of a protected change as the gateway holds them: a stop and an end-of-day market
// order, no parent, one OCA group, each of `qty` on `side`, working.
void expect_protected_exits(sim::GatewaySim& gateway, long stop_id, long eod_id,
                            const std::string& oca, const std::string& side, double qty) {
  const auto stop = order_of(gateway, stop_id);
  const auto eod = order_of(gateway, eod_id);
  ASSERT_TRUE(stop && eod);
  EXPECT_EQ(stop->order_type, "STP");
  EXPECT_EQ(eod->order_type, "MKT");
  EXPECT_EQ(eod->conditions.size(), 1u);
  for (const auto& o : {*stop, *eod}) {
    EXPECT_EQ(o.action, side) << o.order_id;
    EXPECT_EQ(o.quantity, qty) << o.order_id;
    EXPECT_EQ(o.oca_group, oca) << o.order_id;
    EXPECT_EQ(o.parent_id, 0) << o.order_id;
    EXPECT_FALSE(o.done()) << o.order_id;
  }
}

const EnvChanges PROTECTED{{"PROTECT_CHANGES", "1"}};

// Long 2 from a bracket: entry 1, stop 2, end-of-day exit 3.
void enter_long(BridgeRig& rig) {
  rig.sim().push_tick("MNQ", 21050.25);
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim(), "MNQ") == 2; }));
}

TEST(ProtectedChange, AReversalLeavesTheShortWithABuyStopAndAnEndOfDayExit) {
  BridgeRig rig;
  rig.start_trading(PROTECTED);
  enter_long(rig);
  ASSERT_TRUE(rig.write(signal_line("MNQ", -1)));
  ASSERT_TRUE(
      rig.wait_stderr("[quillon] Protecting MNQ position -2 after order 4 filled at "
                      "21050.25: BUY 2 stop=21524.25 eod_close=15:59:00 oca=aqp_MNQ_4  "
                      "ids=(5,6)"))
      << rig.bridge().stderr_text();
  EXPECT_EQ(rig.count_lines(false,
                            "[quillon] Placing SELL 4 MNQ @ MKT  (target=-2, current=2)  "
                            "orderId=4"),
            1u);
  EXPECT_EQ(rig.count_lines(false,
                            "[quillon] Protecting the change of MNQ: stop and end-of-day exit for "
                            "-2 once order 4 has filled  oca=aqp_MNQ_4  ids=(5,6)"),
            1u);
  ASSERT_TRUE(eventually([&] { return working_ids(rig.sim()) == std::vector<long>{5, 6}; }));
  EXPECT_EQ(position_of(rig.sim(), "MNQ"), -2);
  EXPECT_EQ(status_of(rig.sim(), 2), "Cancelled");
  EXPECT_EQ(status_of(rig.sim(), 3), "Cancelled");
  expect_protected_exits(rig.sim(), 5, 6, "aqp_MNQ_4", "BUY", 2);
  EXPECT_EQ(order_of(rig.sim(), 5)->aux_price, 21524.25);

  // The price rises through the stop: the short is closed, and the OCA group takes the end-of-day
  // exit with it.
  rig.sim().push_tick("MNQ", 21600.0);
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim(), "MNQ") == 0; }));
  ASSERT_TRUE(eventually([&] { return working_ids(rig.sim()).empty(); }));
  EXPECT_EQ(status_of(rig.sim(), 5), "Filled");
  EXPECT_EQ(status_of(rig.sim(), 6), "Cancelled");
  EXPECT_TRUE(
      rig.wait_stdout(R"({"type": "positions", "positions": [{"contract": "MNQ", "qty": 0}]})"));
  EXPECT_EQ(rig.count_lines(true, "has no working stop"), 0u);
  // The OCA group's cancel is the end the exits are built for, not a gateway error.
  EXPECT_TRUE(
      rig.wait_stderr("[quillon] Order 6 BUY 2 MNQ MKT (end-of-day exit of bracket 4) cancelled "
                      "by its OCA group: order 5 filled (IB 202: Order Canceled - reason:)"))
      << rig.bridge().stderr_text();
  EXPECT_EQ(rig.count_lines(false, "ERROR reqId=6 code=202"), 0u);
  rig.finish();
}

TEST(ProtectedChange, AReductionReplacesTheExitsWithOnesOfTheSmallerSizeAndFlatHasNone) {
  BridgeRig rig;
  rig.start_trading(PROTECTED);
  enter_long(rig);
  // +2 -> +4: the bracket's exits go, the whole 4 gets exits of its own.
  ASSERT_TRUE(rig.write(signal_line("MNQ", 2)));
  ASSERT_TRUE(
      rig.wait_stderr("[quillon] Protecting MNQ position 4 after order 4 filled at "
                      "21050.25: SELL 4 stop=20576.25"))
      << rig.bridge().stderr_text();
  ASSERT_TRUE(eventually([&] { return working_ids(rig.sim()) == std::vector<long>{5, 6}; }));
  EXPECT_EQ(position_of(rig.sim(), "MNQ"), 4);
  expect_protected_exits(rig.sim(), 5, 6, "aqp_MNQ_4", "SELL", 4);

  // +4 -> +2: exits of 4 are cancelled before the reduction goes out, exits of 2 come after its
  // fill; at no moment do the working exits exceed the position.
  rig.sim().push_tick("MNQ", 21100.0);
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(
      rig.wait_stderr("[quillon] Protecting MNQ position 2 after order 7 filled at "
                      "21100.0: SELL 2 stop=20626.0 eod_close=15:59:00 oca=aqp_MNQ_7  "
                      "ids=(8,9)"))
      << rig.bridge().stderr_text();
  EXPECT_EQ(rig.count_lines(false, "[quillon] Cancelling bracket exits for MNQ: stop=5 eod=6"), 1u);
  ASSERT_TRUE(eventually([&] { return working_ids(rig.sim()) == std::vector<long>{8, 9}; }));
  EXPECT_EQ(position_of(rig.sim(), "MNQ"), 2);
  EXPECT_EQ(status_of(rig.sim(), 5), "Cancelled");
  EXPECT_EQ(status_of(rig.sim(), 6), "Cancelled");
  expect_protected_exits(rig.sim(), 8, 9, "aqp_MNQ_7", "SELL", 2);

  // +2 -> 0: the exits are cancelled and none come.
  ASSERT_TRUE(rig.write(signal_line("MNQ", 0)));
  ASSERT_TRUE(
      rig.wait_stderr("[quillon] Placing SELL 2 MNQ @ MKT  (target=0, current=2)  "
                      "orderId=10"))
      << rig.bridge().stderr_text();
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim(), "MNQ") == 0; }));
  ASSERT_TRUE(eventually([&] { return working_ids(rig.sim()).empty(); }));
  EXPECT_EQ(status_of(rig.sim(), 10), "Filled");
  EXPECT_EQ(rig.count_lines(false, "Protecting the change of MNQ"), 2u);
  EXPECT_EQ(rig.count_lines(false, "[quillon] Protecting MNQ position"), 2u);
  EXPECT_EQ(rig.sim().orders().size(), 10u);  // nothing placed after the close
  EXPECT_TRUE(
      rig.wait_stdout(R"({"type": "positions", "positions": [{"contract": "MNQ", "qty": 0}]})"));
  rig.finish();
}

// "cancelOrder 5", "placeOrder 7": the bridge's order requests as the gateway read them.
std::vector<std::string> order_requests(sim::GatewaySim& gateway) {
  std::vector<std::string> seen;
  for (const auto& r : gateway.requests()) {
    if (r.name == "placeOrder" || r.name == "cancelOrder") {
      seen.push_back(r.name + " " + r.field("orderId"));
    }
  }
  return seen;
}

TEST(ProtectedChange, TheNewExitsWaitForTheFillAndTheOldOnesGoBeforeTheChange) {
  BridgeRig rig;
  rig.start_trading(PROTECTED);
  enter_long(rig);
  ASSERT_TRUE(rig.write(signal_line("MNQ", 2)));  // +2 -> +4, exits 5 and 6
  ASSERT_TRUE(eventually([&] { return working_ids(rig.sim()) == std::vector<long>{5, 6}; }));

  // The reduction's market order works unfilled: its exits are not sent, the larger ones are
  // cancelled already.
  rig.sim().hold_market_fills(true);
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(
      rig.wait_stderr("[quillon] Placing SELL 2 MNQ @ MKT  (target=2, current=4)  "
                      "orderId=7"))
      << rig.bridge().stderr_text();
  ASSERT_TRUE(eventually([&] { return working_ids(rig.sim()) == std::vector<long>{7}; }));
  EXPECT_EQ(position_of(rig.sim(), "MNQ"), 4);
  EXPECT_EQ(rig.count_lines(false, "[quillon] Protecting MNQ position 2"), 0u);

  rig.sim().hold_market_fills(false);
  ASSERT_TRUE(eventually([&] { return working_ids(rig.sim()) == std::vector<long>{8, 9}; }));
  EXPECT_EQ(position_of(rig.sim(), "MNQ"), 2);
  expect_protected_exits(rig.sim(), 8, 9, "aqp_MNQ_7", "SELL", 2);
  const std::vector<std::string> expected = {
      "placeOrder 1", "placeOrder 2", "placeOrder 3", "cancelOrder 2", "cancelOrder 3",
      "placeOrder 4", "placeOrder 5", "placeOrder 6", "cancelOrder 5", "cancelOrder 6",
      "placeOrder 7", "placeOrder 8", "placeOrder 9"};
  EXPECT_EQ(order_requests(rig.sim()), expected);
  rig.finish();
}

TEST(ProtectedChange, AChangeThatExecutesNothingSaysThePositionHasNoWorkingStop) {
  // Refused with its Inactive status after the error, and with the error alone.
  for (const bool status_after : {true, false}) {
    SCOPED_TRACE(status_after);
    BridgeRig rig;
    rig.start_trading(PROTECTED);
    enter_long(rig);
    rig.sim().reject_order(1, 201, "Order rejected - reason: test", status_after);
    ASSERT_TRUE(rig.write(signal_line("MNQ", -1)));
    ASSERT_TRUE(
        rig.wait_stdout("MNQ position 2 has no working stop (order 4 ended without a "
                        "fill; the exits before it were cancelled)"))
        << rig.bridge().stdout_text();
    EXPECT_EQ(position_of(rig.sim(), "MNQ"), 2);
    EXPECT_TRUE(working_ids(rig.sim()).empty());
    EXPECT_EQ(rig.count_lines(false, "[quillon] Protecting MNQ position"), 0u);
    EXPECT_EQ(rig.count_lines(true, "has no working stop"), 1u);
    rig.finish();
  }
}

TEST(ProtectedChange, ARestartedBridgeAdoptsTheExitsOfAProtectedChange) {
  const std::filesystem::path journal = std::filesystem::temp_directory_path() /
                                        ("protected-change-" + std::to_string(getpid()) + ".db");
  std::filesystem::remove(journal);
  EnvChanges env = PROTECTED;
  env.emplace("QUILLON_JOURNAL", journal.string());
  BridgeRig rig;
  rig.start_trading(env);
  enter_long(rig);
  ASSERT_TRUE(rig.write(signal_line("MNQ", -1)));
  ASSERT_TRUE(eventually([&] { return working_ids(rig.sim()) == std::vector<long>{5, 6}; }));
  ASSERT_TRUE(rig.wait_stderr("[quillon] Protecting MNQ position -2 after order 4"));
  ASSERT_TRUE(wait_journal_orders(journal.string(), 4, 6));
  // The host loses the bridge without a word: the exits stay at the gateway.
  rig.bridge().kill(SIGKILL);
  ASSERT_TRUE(rig.bridge().wait_exit().has_value());
  ASSERT_TRUE(rig.sim().wait_for_disconnect());

  rig.start_trading(env);
  EXPECT_EQ(rig.count_lines(false,
                            "[quillon] Adopted live bracket exits for MNQ: stop=5 eod=6 "
                            "oca=aqp_MNQ_4"),
            1u)
      << rig.bridge().stderr_text();
  EXPECT_TRUE(
      rig.wait_stderr("[quillon] The adopted exits of MNQ protect the position left by "
                      "change order 4, sent "))
      << rig.bridge().stderr_text();
  EXPECT_EQ(rig.count_lines(true, "has no working"), 0u);
  EXPECT_EQ(rig.count_lines(true, "would open"), 0u);

  // Back to long 2: the adopted exits go first, the long gets its own.
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stderr("[quillon] Protecting MNQ position 2 after order "))
      << rig.bridge().stderr_text();
  EXPECT_EQ(rig.count_lines(false, "[quillon] Cancelling bracket exits for MNQ: stop=5 eod=6"), 1u);
  ASSERT_TRUE(eventually([&] { return working_ids(rig.sim()).size() == 2; }));
  EXPECT_EQ(position_of(rig.sim(), "MNQ"), 2);
  EXPECT_EQ(status_of(rig.sim(), 5), "Cancelled");
  EXPECT_EQ(status_of(rig.sim(), 6), "Cancelled");
  const std::vector<long> exits = working_ids(rig.sim());
  const auto change = order_of(rig.sim(), exits[0] - 1);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->action, "BUY");
  EXPECT_EQ(change->quantity, 4);
  expect_protected_exits(rig.sim(), exits[0], exits[1],
                         "aqp_MNQ_" + std::to_string(change->order_id), "SELL", 2);
  rig.finish();
  std::filesystem::remove(journal);
}

// A protected change's exit that filled while no bridge ran, on a day the gateway no longer lists:
// judged like a bracket's, from the position the exits were sized to, and named as the change's.
TEST(ProtectedChange, AnExitThatFilledUnseenIsToldAsTheProtectedChanges) {
  using namespace std::chrono;
  testing_support::ScratchFolder folder;
  const year_month_day today{floor<days>(system_clock::now())};
  const sim::UtcTime month_start = sys_days{today.year() / today.month() / 1};
  // A journal from before this month began, so that it may state the month's figure.
  const std::string path = folder.file("journal.sqlite");
  {
    FakeClock clock(month_start - hours(24));
    ASSERT_NE(journal::open_journal(path, clock).db, nullptr);
  }
  sim::SimOptions options;
  options.clock = std::max<sim::UtcTime>(floor<microseconds>(system_clock::now() - hours(48)),
                                         month_start + seconds(1));
  options.trade_log_days = 1;
  const sim::UtcTime day1 = *options.clock;
  BridgeRig rig(options);
  EnvChanges env = PROTECTED;
  env.emplace("QUILLON_JOURNAL", path);
  rig.start_trading(env);
  enter_long(rig);
  ASSERT_TRUE(rig.write(signal_line("MNQ", -1)));
  ASSERT_TRUE(eventually([&] { return working_ids(rig.sim()) == std::vector<long>{5, 6}; }));
  ASSERT_TRUE(rig.wait_stderr("[quillon] Protecting MNQ position -2 after order 4"));
  rig.finish();
  // The end-of-day exit fills at its close with no bridge connected, and the day passes.
  ASSERT_TRUE(rig.sim().fill_order(6));
  ASSERT_EQ(position_of(rig.sim(), "MNQ"), 0);
  rig.sim().set_clock(day1 + hours(24));

  rig.start_trading(env);
  EXPECT_TRUE(rig.wait_stdout(
      "MNQ end-of-day exit (order 6) or stop (order 5) of protected change 4, BUY 2, ended while "
      "no bridge was connected and the gateway no longer lists its execution: position -2 -> 0; "
      "realized_pnl_month is null until the month is over (the fill's realized P&L is not "
      "known)"))
      << rig.bridge().stdout_text();
  rig.expect_reading_signals();
  EXPECT_EQ(rig.count_lines(true, "ended while no bridge was connected"), 1u);
  EXPECT_EQ(rig.count_lines(true, "Adopted live"), 0u);
  rig.finish();
}

}  // namespace
}  // namespace quillon::faults
