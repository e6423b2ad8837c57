// The pure pieces of the ledger: the month filter time, the fill timestamp and the decimal parse.
#include "account/ledger_format.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillon {
namespace {

using namespace std::chrono;

// Day, hours, minutes and seconds add up to whole seconds in UTC; the cast brings that sum to
// microseconds before us is added.
UtcMicros utc(year_month_day date, hours h, minutes m, seconds s, microseconds us = {}) {
  return time_point_cast<microseconds>(sys_days{date} + h + m + s) + us;
}

TEST(MonthStartFilterTime, IsTheFirstOfTheUtcMonth) {
  struct Case {
    UtcMicros now;
    const char* text;
  };
  // The first instant and the last microsecond of March both have to give 1 March, and the
  // December case has to stay in its own year.
  const Case cases[] = {
      {utc(year{2025} / 3 / 1, hours{0}, minutes{0}, seconds{0}), "20250301-00:00:00"},
      {utc(year{2025} / 3 / 17, hours{12}, minutes{1}, seconds{2}, microseconds{5}),
       "20250301-00:00:00"},
      {utc(year{2025} / 3 / 31, hours{23}, minutes{59}, seconds{59}, microseconds{999999}),
       "20250301-00:00:00"},
      // 23:30 on 31 March in New York is already April in UTC.
      {utc(year{2025} / 4 / 1, hours{3}, minutes{30}, seconds{0}), "20250401-00:00:00"},
      {utc(year{2026} / 12 / 31, hours{23}, minutes{0}, seconds{0}), "20261201-00:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(month_start_filter_time(c.now), c.text);
}

// A fraction is written with exactly six digits: 120 is padded to .000120 and 250000 keeps its
// trailing zeros. The last case must not round up, which would carry into the next year.
TEST(FillTimestamp, CarriesMicrosecondsOnlyWhenNotZero) {
  const year_month_day day = year{2025} / 3 / 14;
  EXPECT_EQ(fill_timestamp(utc(day, hours{15}, minutes{4}, seconds{5})),
            "2025-03-14T15:04:05+00:00");
  EXPECT_EQ(fill_timestamp(utc(day, hours{15}, minutes{4}, seconds{5}, microseconds{120})),
            "2025-03-14T15:04:05.000120+00:00");
  EXPECT_EQ(fill_timestamp(
                utc(year{2026} / 4 / 2, hours{14}, minutes{15}, seconds{1}, microseconds{250000})),
            "2026-04-02T14:15:01.250000+00:00");
  EXPECT_EQ(fill_timestamp(utc(year{2024} / 12 / 31, hours{23}, minutes{59}, seconds{59},
                               microseconds{999999})),
            "2024-12-31T23:59:59.999999+00:00");
}

// Blanks around the number and a single sign are accepted, but anything left over after the number
// rejects the whole text. A number too large for a double, such as 1e400, comes back as infinity
// and not as nullopt.
TEST(ParseDecimal, AcceptsOneNumberOnly) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"1100000.50", 1100000.5},
      {"-3", -3.0},
      {"+2.5", 2.5},
      {" 12 ", 12.0},
      {"1e5", 100000.0},
      {".5", 0.5},
      {"1e400", INFINITY},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"1,000", std::nullopt},
      {"12abc", std::nullopt},
      {"--1", std::nullopt},
      {"+-1", std::nullopt},
      {"0x10", std::nullopt},
      {"1 2", std::nullopt},
  };
  // The quotes in the failure message make the empty and blank inputs visible.
  for (const Case& c : cases) EXPECT_EQ(parse_decimal(c.text), c.value) << '"' << c.text << '"';
  // NaN compares unequal even to itself, so it cannot be a row of the table; value() throws, and
  // so fails the test, if the text was rejected.
  EXPECT_TRUE(std::isnan(parse_decimal("nan").value()));
}

}  // namespace
}  // namespace quillon
