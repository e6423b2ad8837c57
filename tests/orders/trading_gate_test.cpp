// The trading gate alone: the person's state and the day's limits combined, one line per change,
// the limits lifted when CME's trading day ends at 18:00 New York, and what each state refuses.
#include "orders/trading_gate.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

using namespace std::chrono;

// 2026-12-16 is a Wednesday; New York is UTC-5 in December.
UtcMicros new_york(int day, int hour, int minute = 0) {
  return sys_days{year{2026} / 12 / day} + hours(hour + 5) + minutes(minute);
}

const StateLine HALTED{"blocked",
                       "Trading halted (quillon halt): no signal is taken until quillon resume"};

TEST(TradingDay, BeginsAt1800NewYorkOnTheEveningBefore) {
  const struct {
    UtcMicros at;
    year_month_day date;
  } cases[] = {
      {new_york(16, 9), year{2026} / 12 / 16},
      {new_york(16, 17, 59), year{2026} / 12 / 16},
      {new_york(16, 18), year{2026} / 12 / 17},
      {new_york(16, 23, 59), year{2026} / 12 / 17},
      {new_york(17, 0), year{2026} / 12 / 17},
      // Summer: New York is UTC-4, the day begins at 22:00 UTC.
      {sys_days{year{2026} / 7 / 1} + hours(21) + minutes(59), year{2026} / 7 / 1},
      {sys_days{year{2026} / 7 / 1} + hours(22), year{2026} / 7 / 2},
  };
  for (const auto& c : cases) {
    const TradingDay day = trading_day_of(c.at);
    EXPECT_EQ(year_month_day{day.date}, c.date) << c.at.time_since_epoch().count();
    EXPECT_LE(day.start, c.at);
    EXPECT_GT(day.end, c.at);
    EXPECT_EQ(trading_day_of(day.end).date, day.date + days(1));
  }
  EXPECT_EQ(trading_day_of(new_york(16, 9)).start, new_york(15, 18));
}

TEST(TradingGate, ThePersonsStateIsToldOncePerChange) {
  TradingGate gate({});
  const UtcMicros t = new_york(16, 10);
  EXPECT_EQ(gate.on_commanded(TradingMode::Active, t), std::nullopt);  // start-up: active
  EXPECT_EQ(gate.on_commanded(TradingMode::Halted, t), HALTED);
  EXPECT_EQ(gate.mode(), TradingMode::Halted);
  EXPECT_EQ(gate.on_commanded(TradingMode::Halted, t), std::nullopt);  // the next poll
  EXPECT_EQ(gate.line_unless_active(), HALTED);
  const StateLine reducing{"running",
                           "Trading reducing (quillon halt --reduce-only): only signals that "
                           "bring a position toward zero are taken"};
  EXPECT_EQ(gate.on_commanded(TradingMode::Reducing, t), reducing);
  const StateLine active{"running", "Trading active (quillon resume): signals are taken"};
  EXPECT_EQ(gate.on_commanded(TradingMode::Active, t), active);
  EXPECT_EQ(gate.on_commanded(TradingMode::Active, t), std::nullopt);
  EXPECT_EQ(gate.line_unless_active(), std::nullopt);
}

TEST(TradingGate, EachStateRefusesWhatItMust) {
  TradingGate gate({});
  const UtcMicros t = new_york(16, 10);
  const struct {
    TradingMode mode;
    std::int64_t target, current;
    const char* refusal;  // nullptr: taken
  } cases[] = {
      {TradingMode::Active, 2, 0, nullptr},
      {TradingMode::Active, -2, 2, nullptr},
      {TradingMode::Halted, 0, 2, "Trading halted (quillon halt); signal for MNQ not sent"},
      {TradingMode::Halted, 2, 0, "Trading halted (quillon halt); signal for MNQ not sent"},
      {TradingMode::Reducing, 0, 2, nullptr},
      {TradingMode::Reducing, 1, 2, nullptr},
      {TradingMode::Reducing, -1, -2, nullptr},
      {TradingMode::Reducing, 2, 0,
       "Trading reducing (quillon halt --reduce-only): target 2 for MNQ from 0 does not bring the "
       "position toward zero; signal for MNQ not sent"},
      {TradingMode::Reducing, -2, 2,
       "Trading reducing (quillon halt --reduce-only): target -2 for MNQ from 2 does not bring the "
       "position toward zero; signal for MNQ not sent"},
      {TradingMode::Reducing, 4, 2,
       "Trading reducing (quillon halt --reduce-only): target 4 for MNQ from 2 does not bring the "
       "position toward zero; signal for MNQ not sent"},
  };
  for (const auto& c : cases) {
    gate.on_commanded(c.mode, t);
    const std::optional<std::string> refusal = gate.refusal("MNQ", c.target, c.current, 1);
    if (c.refusal == nullptr) {
      EXPECT_EQ(refusal, std::nullopt) << c.target << " from " << c.current;
    } else {
      EXPECT_EQ(refusal, std::optional<std::string>(c.refusal));
    }
  }
}

TEST(TradingGate, TheDaysLossReducesUntil1800NewYork) {
  TradingGate gate({500.0, std::nullopt});
  gate.on_commanded(TradingMode::Active, new_york(16, 9));
  EXPECT_EQ(gate.on_daily_pnl(-499.99, new_york(16, 10)), std::nullopt);
  EXPECT_EQ(gate.on_daily_pnl(1e308 * 10, new_york(16, 10)), std::nullopt);  // not available
  const StateLine reducing{
      "running",
      "Trading reducing (daily P&L -500.00 USD is at or below -MAX_DAILY_LOSS=500.0 until 18:00 "
      "New York): only signals that bring a position toward zero are taken"};
  EXPECT_EQ(gate.on_daily_pnl(-500.0, new_york(16, 11)), reducing);
  EXPECT_EQ(gate.mode(), TradingMode::Reducing);
  // Deeper losses the same day name nothing new.
  EXPECT_EQ(gate.on_daily_pnl(-800.0, new_york(16, 12)), std::nullopt);
  // A person's resume does not lift the day's limit.
  EXPECT_EQ(gate.on_commanded(TradingMode::Active, new_york(16, 13)), std::nullopt);
  EXPECT_EQ(gate.mode(), TradingMode::Reducing);
  EXPECT_EQ(gate.on_time(new_york(16, 17, 59)), std::nullopt);
  EXPECT_EQ(gate.on_time(new_york(16, 18)),
            (StateLine{"running",
                       "Trading active (a new trading day began at 18:00 New York): signals are "
                       "taken"}));
  EXPECT_EQ(gate.mode(), TradingMode::Active);
  // A halt meanwhile holds past the day's end, and the limit's reason is shown again when resumed
  // the same day.
  EXPECT_NE(gate.on_daily_pnl(-600.0, new_york(16, 19)), std::nullopt);
  EXPECT_EQ(gate.on_commanded(TradingMode::Halted, new_york(16, 20)), HALTED);
  const std::optional<StateLine> resumed = gate.on_commanded(TradingMode::Active, new_york(16, 21));
  ASSERT_TRUE(resumed.has_value());
  EXPECT_EQ(resumed->message.rfind("Trading reducing (daily P&L -600.00 USD", 0), 0u);
  EXPECT_EQ(gate.on_commanded(TradingMode::Halted, new_york(17, 17)), HALTED);
  EXPECT_EQ(gate.on_time(new_york(17, 18)), std::nullopt);  // still halted
  EXPECT_EQ(gate.mode(), TradingMode::Halted);
}

TEST(TradingGate, TheOrderCapCountsUntilTheDayEndsAndSparesReductions) {
  TradingGate gate({std::nullopt, 5});
  const UtcMicros t = new_york(16, 10);
  gate.on_commanded(TradingMode::Active, t);
  EXPECT_EQ(gate.on_journaled_orders(1, t), std::nullopt);  // a restart within the day
  EXPECT_EQ(gate.on_orders_sent(3, t), std::nullopt);       // 4 of 5
  // An entry needs three orders; a change one.
  EXPECT_EQ(gate.refusal("MNQ", 2, 0, 3),
            std::optional<std::string>("Target 2 for MNQ from 0 needs 3 orders, and 4 of "
                                       "MAX_ORDERS_PER_DAY=5 were sent this trading day; signal "
                                       "for MNQ not sent"));
  EXPECT_EQ(gate.refusal("MNQ", -2, 2, 1), std::nullopt);
  const StateLine reducing{
      "running",
      "Trading reducing (MAX_ORDERS_PER_DAY=5 orders sent this trading day until 18:00 New "
      "York): only signals that bring a position toward zero are taken"};
  EXPECT_EQ(gate.on_orders_sent(1, t), reducing);
  EXPECT_EQ(gate.refusal("MNQ", 0, -2, 1), std::nullopt);  // a close still goes out
  EXPECT_NE(gate.refusal("MNQ", 2, 0, 3), std::nullopt);
  EXPECT_EQ(gate.on_orders_sent(1, t), std::nullopt);  // 6: the close past the cap, no new line
  EXPECT_NE(gate.on_time(new_york(16, 18)), std::nullopt);
  EXPECT_EQ(gate.refusal("MNQ", 2, 0, 3), std::nullopt);
}

// The watch reads the person's state first and the clock after: a day that ended between two
// polls is left to the clock, which names it as what lifted the limit.
TEST(TradingGate, ADayThatEndedIsTheClocksToTellAlsoWhenThePersonsStateIsReadFirst) {
  TradingGate gate({std::nullopt, 1});
  gate.on_commanded(TradingMode::Active, new_york(16, 10));
  ASSERT_NE(gate.on_orders_sent(1, new_york(16, 10)), std::nullopt);
  EXPECT_EQ(gate.on_commanded(TradingMode::Active, new_york(16, 18, 1)), std::nullopt);
  EXPECT_EQ(gate.on_time(new_york(16, 18, 1)),
            (StateLine{"running",
                       "Trading active (a new trading day began at 18:00 New York): signals are "
                       "taken"}));
}

}  // namespace
}  // namespace quillon
