// The soak world's calendar of CME's equity-index futures (MNQ, MES, NQ, ES), in New York time:
// Globex trades from Sunday 18:00 to Friday 17:00 with a break from 17:00 to 18:00 each day;
// holidays close it or halt it early, and a few days close early. 2026 and 2027 are the
// simulator's own table (the hours its contract details give), 2028 the soak's; outside those
// years every weekday is a regular day. Pure.
#pragma once

#include <chrono>

namespace quillon::soak {

enum class DayKind {
  Regular,      // the session of this trade date ends at 17:00; the day session is 09:30-16:00
  EarlyClose,   // a shortened trading day: everything ends at close_minute (13:15)
  HolidayHalt,  // an exchange holiday with Globex open in the morning: halted at close_minute
                // (13:00), no day session, not a trading day
  Closed,       // no session at all (Good Friday, Christmas, New Year's Day)
  Weekend,
};

struct SessionDay {
  DayKind kind = DayKind::Regular;
  int close_minute = 17 * 60;  // New York minute of the day the session of this trade date ends
};

// What CME's equity-index futures do on the New York calendar day `day`.
SessionDay cme_day(std::chrono::sys_days day);

// A day with a day session (regular or early close): the soak's trading days.
bool cme_trading_day(std::chrono::sys_days day);

// Whether trade date `day` has a session at all (it opens at 18:00 the evening before, Sunday
// for a Monday): not on a closed day or a weekend.
bool cme_has_session(std::chrono::sys_days day);

}  // namespace quillon::soak
