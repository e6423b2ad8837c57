#include "config/contract.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillon {
namespace {

using std::chrono::year_month_day;

year_month_day ymd(int y, unsigned m, unsigned d) {
  return year_month_day{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

TEST(ThirdFriday, FallsOnDay15To21) {
  EXPECT_EQ(third_friday(2024, 3), ymd(2024, 3, 15));  // month begins on a Friday
  EXPECT_EQ(third_friday(2024, 6), ymd(2024, 6, 21));  // month begins on a Saturday
  EXPECT_EQ(third_friday(2025, 3), ymd(2025, 3, 21));
  EXPECT_EQ(third_friday(2026, 3), ymd(2026, 3, 20));
  EXPECT_EQ(third_friday(2026, 12), ymd(2026, 12, 18));
  for (int y = 2020; y < 2032; ++y) {
    for (unsigned m = 1; m <= 12; ++m) {
      const year_month_day d = third_friday(y, m);
      EXPECT_EQ(std::chrono::weekday{std::chrono::sys_days{d}}, std::chrono::Friday);
      EXPECT_GE(static_cast<unsigned>(d.day()), 15u);
      EXPECT_LE(static_cast<unsigned>(d.day()), 21u);
    }
  }
}

TEST(FrontMonth, RollsOnTheThirdFridayOfEachQuarterMonth) {
  const struct {
    year_month_day date;
    const char* month;
  } cases[] = {
      {ymd(2026, 1, 5), "202603"},   {ymd(2026, 3, 19), "202603"},  {ymd(2026, 3, 20), "202606"},
      {ymd(2026, 4, 1), "202606"},   {ymd(2026, 6, 18), "202606"},  {ymd(2026, 6, 19), "202609"},
      {ymd(2026, 9, 30), "202612"},  {ymd(2026, 12, 17), "202612"}, {ymd(2026, 12, 18), "202703"},
      {ymd(2026, 12, 31), "202703"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_front_month(c.date), c.month)
        << static_cast<int>(c.date.year()) << "-" << static_cast<unsigned>(c.date.month()) << "-"
        << static_cast<unsigned>(c.date.day());
  }
}

TEST(SnapTick, NearestQuarterWithHalvesToEven) {
  const struct {
    double price;
    double snapped;
  } cases[] = {
      {21049.37, 21049.25}, {21049.375, 21049.5}, {21049.125, 21049.0},
      {21049.625, 21049.5}, {21050.0, 21050.0},   {5977.125, 5977.0},
      {6022.875, 6023.0},   {-0.125, -0.0},       {-10.375, -10.5},
  };
  for (const auto& c : cases) EXPECT_EQ(_snap_tick(c.price), c.snapped) << c.price;
  EXPECT_EQ(_snap_tick(1.06, 0.1), 1.1);  // the 10-decimal rounding cleans 11 * 0.1
}

TEST(SnapTick, FailsOnZeroTickAndNonFiniteQuotient) {
  EXPECT_THROW(_snap_tick(100.0, 0.0), std::domain_error);
  EXPECT_THROW(_snap_tick(NAN), std::domain_error);
  EXPECT_THROW(_snap_tick(INFINITY), std::domain_error);
  EXPECT_THROW(_snap_tick(-INFINITY), std::domain_error);
}

TEST(MakeContract, FillsSixFieldsFromTheTableAndTheLocalDate) {
  FakeClock clock;
  clock.set_local_date(ymd(2026, 5, 10));
  const tws::Contract c = _make_contract("MES", clock);
  EXPECT_EQ(c.symbol, "MES");
  EXPECT_EQ(c.secType, "FUT");
  EXPECT_EQ(c.exchange, "CME");
  EXPECT_EQ(c.currency, "USD");
  EXPECT_EQ(c.multiplier, "5");
  EXPECT_EQ(c.lastTradeDateOrContractMonth, "202606");
  EXPECT_EQ(c.conId, 0);
  EXPECT_EQ(c.localSymbol, "");
  EXPECT_EQ(c.tradingClass, "");

  clock.set_local_date(ymd(2026, 6, 19));  // computed afresh at every call
  EXPECT_EQ(_make_contract("MNQ", clock).lastTradeDateOrContractMonth, "202609");
}

TEST(MakeContract, UnknownSymbolFailsNamingIt) {
  FakeClock clock;
  try {
    _make_contract("mnq", clock);
    FAIL() << "expected a failure";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("mnq"), std::string::npos);
  }
}

}  // namespace
}  // namespace quillon
