/*
 * Checks how an end-of-day close, given as New York wall-clock text in a JSON value, becomes the
 * UTC text of an order condition. The current instant is passed in rather than read from a clock,
 * so each row fixes its own date and daylight-saving state. One table holds accepted closes with
 * their exact result, the other values that must raise CloseTimeError.
 */
#include "orders/eod_condition.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

using namespace std::chrono;

UtcMicros utc(int y, unsigned m, unsigned d, int hh, int mm, int ss = 0) {
  return sys_days{year_month_day{year{y}, month{m}, day{d}}} + hours{hh} + minutes{mm} +
         seconds{ss};
}

TEST(EodConditionTime, NewYorkCloseOnTodaysNewYorkDateInUtc) {
  // The date comes from New York, not from UTC: 02:00 UTC on 16 January is 21:00 on the 15th
  // there, so 15:59 gives 20:59 UTC on the 15th, although that is already past.
  const struct {
    const char* name;
    UtcMicros now;
    const char* close;
    const char* expected;
  } cases[] = {
      {"July, daylight saving", utc(2025, 7, 15, 14, 0), "15:59:00", "20250715-19:59:00"},
      {"January, standard time", utc(2025, 1, 15, 14, 0), "15:59:00", "20250115-20:59:00"},
      {"first day of daylight saving", utc(2025, 3, 9, 15, 0), "15:59:00", "20250309-19:59:00"},
      {"first day of standard time", utc(2025, 11, 2, 15, 0), "15:59:00", "20251102-20:59:00"},
      {"late close rolls the UTC date", utc(2025, 1, 15, 14, 0), "20:30:00", "20250116-01:30:00"},
      {"02:00 UTC is still yesterday in New York", utc(2025, 1, 16, 2, 0), "15:59:00",
       "20250115-20:59:00"},
      {"04:59:59 UTC in January still yesterday", utc(2025, 1, 16, 4, 59, 59), "15:59:00",
       "20250115-20:59:00"},
      {"05:00 UTC in January is today", utc(2025, 1, 16, 5, 0), "15:59:00", "20250116-20:59:00"},
      {"leading blank", utc(2025, 7, 15, 14, 0), " 15:59:00", "20250715-19:59:00"},
      {"blanks and signs around pieces", utc(2025, 7, 15, 14, 0), "+9: 05 :-0",
       "20250715-13:05:00"},
      {"midnight and the last second", utc(2025, 7, 15, 14, 0), "23:59:59", "20250716-03:59:59"},
      {"midnight", utc(2025, 7, 15, 14, 0), "00:00:00", "20250715-04:00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eod_condition_time(c.now, json::Value(c.close)), c.expected) << c.name;
  }
}

TEST(EodConditionTime, MalformedCloseTimesFail) {
  const UtcMicros now = utc(2025, 7, 15, 14, 0);
  // A sign alone is no fault, since "-0" passes above; "-1" fails as an hour out of range.
  // Likewise blanks may surround a piece but not split it.
  const json::Value bad[] = {
      json::Value(nullptr),
      json::Value(1559),
      json::Value(15.59),
      json::Value(true),
      json::Value(json::Array{}),
      json::Value(json::Object{}),
      "15:59",
      "15:59:00:00",
      "15:59:00.5",
      "24:00:00",
      "15:60:00",
      "15:59:60",
      "-1:00:00",
      "",
      "::",
      "a:b:c",
      "15::00",
      "1 5:59:00",
      "99999999999999999999:00:00",
  };
  for (const auto& value : bad) {
    EXPECT_THROW(eod_condition_time(now, value), CloseTimeError)
        << (value.is_string() ? value.as_string() : "(not text)");
  }
}

}  // namespace
}  // namespace quillon
