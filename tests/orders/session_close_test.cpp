// When the day's session ends and when the end-of-day exit is released, at exact instants: early
// closes in standard and daylight time, a halt, a session across midnight, a closed day, a day the
// hours do not cover, a zone the database does not know, and a strategy's close earlier than the
// session's end.
#include "orders/session_close.h"

#include <gtest/gtest.h>

#include "orders/eod_condition.h"

namespace quillon {
namespace {

using namespace std::chrono;

UtcMicros utc(int y, unsigned m, unsigned d, int hh, int mm) {
  return UtcMicros{sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm}};
}

SessionHours hours_of(const std::string& text) {
  std::string problem;
  auto hours = parse_session_hours(text, problem);
  EXPECT_TRUE(hours.has_value()) << problem;
  return hours.value_or(SessionHours{});
}

TEST(SessionClose, TheDaysLastSessionEndInUtc) {
  const std::string thanksgiving_week =
      "20261126:0830-20261126:1200;20261127:0830-20261127:1215;20261128:CLOSED";
  const struct {
    const char* what;
    UtcMicros now;
    std::string hours;
    const char* zone;
    DayClose::Kind kind;
    UtcMicros close;
  } cases[] = {
      {"the day after Thanksgiving, 12:15 Chicago standard time", utc(2026, 11, 27, 15, 0),
       thanksgiving_week, "US/Central", DayClose::Kind::Open, utc(2026, 11, 27, 18, 15)},
      {"the same from the zone's own name", utc(2026, 11, 27, 15, 0), thanksgiving_week,
       "America/Chicago", DayClose::Kind::Open, utc(2026, 11, 27, 18, 15)},
      {"Thanksgiving's halt", utc(2026, 11, 26, 14, 0), thanksgiving_week, "US/Central",
       DayClose::Kind::Open, utc(2026, 11, 26, 18, 0)},
      // 23:30 New York on the 26th is the 27th in UTC: the New York date decides.
      {"late evening New York", utc(2026, 11, 27, 4, 30), thanksgiving_week, "US/Central",
       DayClose::Kind::Open, utc(2026, 11, 26, 18, 0)},
      {"a halt in daylight time", utc(2026, 7, 3, 14, 0), "20260703:0830-20260703:1200",
       "US/Central", DayClose::Kind::Open, utc(2026, 7, 3, 17, 0)},
      {"the overnight session ends the day", utc(2026, 11, 27, 15, 0),
       "20261126:1700-20261127:1215", "US/Central", DayClose::Kind::Open,
       utc(2026, 11, 27, 18, 15)},
      {"two sessions: the later", utc(2026, 11, 30, 15, 0),
       "20261130:0830-20261130:1015,20261130:1030-20261130:1500", "US/Central",
       DayClose::Kind::Open, utc(2026, 11, 30, 21, 0)},
      {"a closed day", utc(2026, 11, 28, 15, 0), thanksgiving_week, "US/Central",
       DayClose::Kind::Closed, UtcMicros{}},
      {"a day not covered", utc(2026, 12, 1, 15, 0), thanksgiving_week, "US/Central",
       DayClose::Kind::Unknown, UtcMicros{}},
      {"a zone not known", utc(2026, 11, 27, 15, 0), thanksgiving_week, "Mars/Olympus",
       DayClose::Kind::Unknown, UtcMicros{}},
  };
  for (const auto& c : cases) {
    const DayClose day = day_close(c.now, hours_of(c.hours), c.zone);
    EXPECT_EQ(day.kind, c.kind) << c.what << ": " << day.why;
    EXPECT_EQ(day.close, c.close) << c.what;
  }
  EXPECT_EQ(day_close(utc(2026, 12, 1, 15, 0), hours_of(thanksgiving_week), "US/Central").why,
            "the hours do not cover 20261201");
  EXPECT_EQ(day_close(utc(2026, 12, 1, 15, 0), hours_of(thanksgiving_week), "Mars/Olympus").why,
            "time zone 'Mars/Olympus' is not known");
}

TEST(SessionClose, TheExitAtTheEarlierOfTheStrategysCloseAndAMinuteBeforeTheEnd) {
  const struct {
    const char* what;
    UtcMicros now;
    const char* close_time;
    std::optional<UtcMicros> session_close;
    const char* condition;
  } cases[] = {
      {"early close", utc(2026, 11, 27, 15, 0), "15:59:00", utc(2026, 11, 27, 18, 15),
       "20261127-18:14:00"},
      {"a regular close: the strategy's, equal", utc(2026, 11, 30, 15, 0), "15:59:00",
       utc(2026, 11, 30, 21, 0), "20261130-20:59:00"},
      {"a strategy closing before the session ends", utc(2026, 11, 27, 15, 0), "12:30:00",
       utc(2026, 11, 27, 18, 15), "20261127-17:30:00"},
      {"no session end known", utc(2026, 11, 27, 15, 0), "15:59:00", std::nullopt,
       "20261127-20:59:00"},
      {"daylight time", utc(2026, 7, 3, 14, 0), "15:59:00", utc(2026, 7, 3, 17, 0),
       "20260703-16:59:00"},
      // A night strategy's entry at 21:36 New York, after the day's liquid session ended at 16:00:
      // a session already over bounds nothing, its exit is its own 23:59.
      {"an entry after the session ended", utc(2027, 4, 2, 1, 36), "23:59:00",
       utc(2027, 4, 1, 20, 0), "20270402-03:59:00"},
      {"an entry the minute before the session ends", utc(2027, 4, 1, 19, 59), "23:59:00",
       utc(2027, 4, 1, 20, 0), "20270401-19:59:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eod_exit_time(c.now, json::Value(c.close_time), c.session_close), c.condition)
        << c.what;
  }
  EXPECT_THROW(eod_exit_time(utc(2026, 11, 27, 15, 0), json::Value("15:59"), std::nullopt),
               CloseTimeError);
  EXPECT_EQ(new_york_date(utc(2026, 11, 27, 4, 30)), "20261126");
}

}  // namespace
}  // namespace quillon
