// Reports of the gateway that must be read for what they are, through the real binary against the
// simulator: an error for a market-data request whose ID is also an order ID, an OCA sibling's
// Cancelled before the Filled that caused it, a commission report told twice, a position held in
// another contract month than the front one, and the newest price after a burst of ticks. Each
// ends with the host's signal repeated: nothing to do, the target held.
#include <date/tz.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "config/contract.h"
#include "seams/seams_rig.h"

namespace quillon::seams {
namespace {

// The errors about orders on stdout, the marker's own line left out.
std::vector<std::string> order_errors(BridgeRig& rig) {
  std::vector<std::string> errors;
  for (const auto& l : rig.bridge().stdout_lines()) {
    if (contains(l, R"("status": "error")") && !contains(l, "IB error 1300")) errors.push_back(l);
  }
  return errors;
}

// With nextValidId 100 the bracket's entry is order 100, and MNQ's market data is request 100. An
// error 200 for the market-data request, while the entry still works, is about the request, not
// the order: the bracket stands, and the entry's fill is the position the host asked for.
// Expected: no "Order 100 ... refused" line, the exits still working (the fault it guards against:
// the entry is read as refused, its exits are cancelled, and the repeat enters a second bracket).
TEST(GatewayReports, AnErrorForAMarketDataRequestIsNotAboutTheOrderOfTheSameId) {
  sim::SimOptions o;
  o.first_order_id = 100;
  o.hold_market_fills = true;
  BridgeRig rig(o);
  rig.sim().push_tick("MNQ", 21050.25);
  rig.start_trading();
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.sim().wait_for_requests("placeOrder", 3, kWait));
  rig.sim().send_error(100, 200, "No security definition has been found for the request");
  flush_reports(rig);
  // It is about the market data: the host hears that MNQ's prices stopped, and nothing else.
  EXPECT_EQ(order_errors(rig),
            (std::vector<std::string>{error_status(
                "Prices for MNQ stopped (IB error 200: No security definition has been found for "
                "the request)")}))
      << rig.bridge().stdout_text();
  EXPECT_EQ(working_orders(rig.sim()), (std::vector<long>{100, 101, 102}));
  rig.sim().hold_market_fills(false);
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 100, "exec_id")")) << rig.bridge().stdout_text();
  expect_repeat_ends_at_target(rig, 1, 2);
  EXPECT_EQ(working_orders(rig.sim()), (std::vector<long>{101, 102}));
  rig.finish();
}

// The end-of-day exit fills past the close; the gateway's Cancelled for the stop, its OCA
// sibling, comes before the exit's Filled. That is the OCA group at work, not a lost stop.
// Expected: no error line (the fault it guards against: a false "MNQ position 2 has no working
// stop").
TEST(GatewayReports, AnOcaCancelBeforeTheSiblingsFillIsNoLostStop) {
  using namespace std::chrono;
  const auto* zone = date::locate_zone("America/New_York");
  const auto local = zone->to_local(floor<seconds>(system_clock::now()));
  const auto at = [&](int hour) {
    return time_point_cast<microseconds>(zone->to_sys(floor<days>(local) + hours{hour}));
  };
  sim::SimOptions o;
  o.clock = at(10);
  o.oca_cancel_before_fill = true;
  BridgeRig rig(o);
  rig.start_trading();
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 1, "exec_id")")) << rig.bridge().stdout_text();
  rig.sim().set_clock(at(16));  // past the close: the end-of-day exit goes out and fills
  ASSERT_TRUE(rig.wait_stdout(R"("order_id": 3, "exec_id")")) << rig.bridge().stdout_text();
  ASSERT_TRUE(rig.wait_stderr("ERROR reqId=2 code=202")) << rig.bridge().stderr_text();
  flush_reports(rig);
  EXPECT_TRUE(order_errors(rig).empty()) << rig.bridge().stdout_text();
  expect_repeat_ends_at_target(rig, 0, 0);
  rig.finish();
}

// A commission report told twice, live or again in the executions of a reconnection, is one
// commission: the month's realized P&L counts each execution once.
// Expected: realized_pnl_month equal to the gateway's realized P&L (the fault it guards against:
// the repeated commission is added again).
TEST(GatewayReports, ACommissionReportToldTwiceCountsOnce) {
  const struct {
    const char* name;
    bool repeat;
    bool reconnect;
  } cases[] = {{"live", true, false}, {"after a reconnection", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimOptions o;
    o.repeat_commission_reports = c.repeat;
    BridgeRig rig(o);
    rig.start_trading({{"IB_RECONNECT", "1"}});
    ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
    ASSERT_TRUE(rig.wait_stdout(R"("order_id": 1, "exec_id")"));
    rig.sim().push_tick("MNQ", 21060.0);
    ASSERT_TRUE(rig.write(signal_line("MNQ", 0)));
    ASSERT_TRUE(rig.wait_stdout(R"("order_id": 4, "exec_id")")) << rig.bridge().stdout_text();
    if (c.reconnect) {
      rig.sim().close_connection();
      ASSERT_TRUE(rig.wait_stderr(kReconnected)) << rig.bridge().stderr_text();
      ASSERT_TRUE(rig.wait_lines(true, R"("status": "running")", 2));
    }
    flush_reports(rig);
    double realized = 0.0;
    for (const auto& e : rig.sim().executions()) {
      if (std::fabs(e.realized_pnl) < 1e300) realized += e.realized_pnl;
    }
    ASSERT_NE(realized, 0.0);
    std::string last_account;
    for (const auto& l : rig.bridge().stdout_lines()) {
      if (contains(l, R"({"type": "account")")) last_account = l;
    }
    EXPECT_EQ(member(last_account, "realized_pnl_month"),
              json::write(json::Value(std::round(realized * 100) / 100)))
        << last_account;
    expect_repeat_ends_at_target(rig, 0, 0);
    rig.finish();
  }
}

// The month before the bridge's front month, as the expiring one on roll day.
std::string month_before_front() {
  using namespace std::chrono;
  const auto* zone = date::current_zone();
  const auto local = zone->to_local(floor<seconds>(system_clock::now()));
  const std::string front =
      _front_month(year_month_day{sys_days{floor<days>(local).time_since_epoch()}});
  int year = std::stoi(front.substr(0, 4));
  int month = std::stoi(front.substr(4, 2)) - 3;
  if (month <= 0) month += 12, --year;
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d", year, month);
  return text;
}

// Short 1 held in the expiring month; the host's close must buy that month, not the front one.
// Expected: the close names the held month and leaves no position anywhere (the fault it guards
// against: it buys the front month, long 1 there beside short 1 in the old one).
TEST(GatewayReports, ACloseOfAPositionInTheExpiringMonthTradesThatMonth) {
  const std::string held = month_before_front();
  sim::SimOptions o;
  o.positions_per_month = true;
  BridgeRig rig(o);
  rig.sim().add_position("MNQ", -1, 21000.0, held);
  rig.start_trading();
  ASSERT_TRUE(rig.wait_stdout(R"({"contract": "MNQ", "qty": -1})")) << rig.bridge().stdout_text();
  ASSERT_TRUE(rig.write(signal_line("MNQ", 0)));
  ASSERT_TRUE(rig.sim().wait_for_requests("placeOrder", 1, kWait)) << rig.bridge().stderr_text();
  const auto order = rig.sim().requests("placeOrder").back();
  EXPECT_EQ(order.field("lastTradeDateOrContractMonth").substr(0, 6), held);
  EXPECT_TRUE(eventually([&] {
    for (const auto& [book, p] : rig.sim().month_positions()) {
      if (p.quantity != 0) return false;
    }
    return true;
  }));
  EXPECT_EQ(rig.sim().month_positions().size(), 1u) << "a position opened in another month";
  expect_repeat_ends_at_target(rig, 0, 0);
  rig.finish();
}

// A burst of ticks within one second, then silence: the host sees the newest price at the end of
// the second, not only the first of the burst.
// Expected: a tick line with 21010.75 (the fault it guards against: never, until the next tick
// comes).
TEST(GatewayReports, TheNewestPriceAfterABurstIsWrittenAtTheEndOfTheSecond) {
  BridgeRig rig;
  rig.start_trading();
  for (const double price : {21010.0, 21010.25, 21010.5, 21010.75}) {
    rig.sim().push_tick("MNQ", price);
  }
  ASSERT_TRUE(rig.wait_stdout(R"("price": 21010.0)")) << rig.bridge().stdout_text();
  EXPECT_TRUE(rig.wait_stdout(R"("price": 21010.75)", 5s)) << rig.bridge().stdout_text();
  // The stop is anchored on that newest price.
  ASSERT_TRUE(rig.write(signal_line("MNQ", 1)));
  EXPECT_TRUE(rig.wait_stderr("Bracket entry BUY 2 MNQ @ MKT  stop=20536.75"))
      << rig.bridge().stderr_text();
  ASSERT_TRUE(eventually([&] { return position_of(rig.sim()) == 2; }));
  expect_repeat_ends_at_target(rig, 1, 2);
  rig.finish();
}

}  // namespace
}  // namespace quillon::seams
