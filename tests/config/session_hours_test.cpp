// IB's session-hours text as a table of cases: both range forms, closed days, several ranges a
// day, a session across midnight, and every way a day can fail to read.
#include "config/session_hours.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

using namespace std::chrono;

WallMinutes at(int y, unsigned m, unsigned d, int hh, int mm) {
  return local_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm};
}
local_days on(int y, unsigned m, unsigned d) {
  return local_days{year{y} / month{m} / day{d}};
}

TEST(SessionHours, IbsFormsReadAsSessionsAndClosedDays) {
  const struct {
    const char* text;
    std::vector<TradingSession> sessions;
    std::vector<local_days> closed;
  } cases[] = {
      {"20261127:0830-20261127:1215;20261128:CLOSED",
       {{at(2026, 11, 27, 8, 30), at(2026, 11, 27, 12, 15)}},
       {on(2026, 11, 28)}},
      // A session across midnight, as the trading hours give the overnight one.
      {"20261126:1700-20261127:1215", {{at(2026, 11, 26, 17, 0), at(2026, 11, 27, 12, 15)}}, {}},
      // The older form: ranges on the day's date, several a day.
      {"20090507:0700-1830,1830-2330;20090508:CLOSED",
       {{at(2009, 5, 7, 7, 0), at(2009, 5, 7, 18, 30)},
        {at(2009, 5, 7, 18, 30), at(2009, 5, 7, 23, 30)}},
       {on(2009, 5, 8)}},
      // A trailing separator, and the end of a day as 2400.
      {"20261130:0000-2400;", {{at(2026, 11, 30, 0, 0), at(2026, 12, 1, 0, 0)}}, {}},
      {"20261225:CLOSED;20261226:CLOSED", {}, {on(2026, 12, 25), on(2026, 12, 26)}},
  };
  for (const auto& c : cases) {
    std::string problem;
    const auto hours = parse_session_hours(c.text, problem);
    ASSERT_TRUE(hours.has_value()) << c.text << ": " << problem;
    EXPECT_EQ(hours->sessions, c.sessions) << c.text;
    EXPECT_EQ(hours->closed, c.closed) << c.text;
  }
}

TEST(SessionHours, ADayThatDoesNotReadRefusesTheWholeTextAndSaysWhich) {
  const struct {
    const char* text;
    const char* problem;
  } cases[] = {
      {"", "no hours given"},
      {";", "no day given"},
      {"20261127", "day 1 '20261127' has no ':'"},
      {"2026112:0830-1215", "day 1 '2026112:0830-1215' has no date YYYYMMDD"},
      {"20261332:0830-1215", "day 1 '20261332:0830-1215' has no date YYYYMMDD"},
      {"20261127:CLOSED;20261128:0830", "day 2 '20261128:0830' has a range without '-'"},
      {"20261127:12-15", "day 1 '20261127:12-15' has a time that is not HHMM"},
      {"20261127:0830-2561", "day 1 '20261127:0830-2561' has a time that is not HHMM"},
      {"20261127:0830-2401", "day 1 '20261127:0830-2401' has a time that is not HHMM"},
      {"20261127:0830-20261127:x215",
       "day 1 '20261127:0830-20261127:x215' has a time that is not HHMM"},
      {"20261127:1215-20261127:0830",
       "day 1 '20261127:1215-20261127:0830' has a session that closes before it opens"},
      {"20261127:closed", "day 1 '20261127:closed' has a range without '-'"},
  };
  for (const auto& c : cases) {
    std::string problem;
    EXPECT_FALSE(parse_session_hours(c.text, problem).has_value()) << c.text;
    EXPECT_EQ(problem, c.problem) << c.text;
  }
}

}  // namespace
}  // namespace quillon
