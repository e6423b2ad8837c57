// The simulator's CME equity-index schedule of 2026-2027: each kind of day's close, and the week of
// hours in IB's form around Thanksgiving, as the bridge's own parser reads them.
#include "gateway_sim/session_hours.h"

#include <gtest/gtest.h>

#include "config/session_hours.h"

namespace quillon::sim {
namespace {

using namespace std::chrono;

TEST(SimSessionHours, EachKindOfDayClosesAsCmeSchedulesIt) {
  const struct {
    year_month_day day;
    int trading;
    int liquid;
  } cases[] = {
      {year{2026} / November / 30, 960, 900},  // a regular Monday: 16:00, 15:00
      {year{2026} / November / 27, 735, 735},  // the day after Thanksgiving: 12:15
      {year{2026} / December / 24, 735, 735},  // Christmas Eve: 12:15
      {year{2026} / November / 26, 720, 720},  // Thanksgiving: halt at 12:00
      {year{2026} / July / 3, 720, 720},       // Independence Day observed
      {year{2026} / December / 25, 0, 0},      // Christmas: closed
      {year{2026} / April / 3, 0, 0},          // Good Friday
      {year{2027} / January / 1, 0, 0},        // New Year's Day
      {year{2027} / November / 26, 735, 735},  // the day after Thanksgiving 2027
      {year{2027} / December / 24, 0, 0},      // Christmas 2027 observed
      {year{2026} / November / 28, 0, 0},      // a Saturday
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cme_trading_close(c.day), c.trading) << sys_days{c.day}.time_since_epoch().count();
    EXPECT_EQ(cme_liquid_close(c.day), c.liquid) << sys_days{c.day}.time_since_epoch().count();
  }
}

TEST(SimSessionHours, TheWeekInIbsFormReadsBack) {
  const year_month_day friday = year{2026} / November / 27;
  EXPECT_EQ(cme_liquid_hours(friday),
            "20261126:0830-20261126:1200;20261127:0830-20261127:1215;20261128:CLOSED;"
            "20261129:CLOSED;20261130:0830-20261130:1500;20261201:0830-20261201:1500;"
            "20261202:0830-20261202:1500;20261203:0830-20261203:1500");
  EXPECT_EQ(cme_trading_hours(friday).substr(0, 76),
            "20261125:1700-20261126:1200;20261126:1700-20261127:1215;20261128:CLOSED;2026");
  for (const std::string& text : {cme_liquid_hours(friday), cme_trading_hours(friday)}) {
    std::string problem;
    const auto hours = parse_session_hours(text, problem);
    ASSERT_TRUE(hours.has_value()) << problem;
    EXPECT_EQ(hours->sessions.size(), 6u);
    EXPECT_EQ(hours->closed.size(), 2u);
  }
}

}  // namespace
}  // namespace quillon::sim
