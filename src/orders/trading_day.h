// CME's trading day: the day named by a date begins at 18:00 New York on the evening before and
// runs to 18:00 New York on the date (the hour from 17:00 is the daily break), so an instant after
// 18:00 New York belongs to the next date's day. Through the IANA zone "America/New_York", as the
// end-of-day exit is; a pure function of the instant, thread-safe.
#pragma once

#include <chrono>

#include "host/clock.h"

namespace quillon {

struct TradingDay {
  std::chrono::sys_days date;  // the New York date the day is named by
  UtcMicros start;             // 18:00 New York on the evening before
  UtcMicros end;               // 18:00 New York on the date: the next day's start
  bool operator==(const TradingDay&) const = default;
};

// The trading day `now` falls in. Without the time-zone database, New York is taken as UTC-5 all
// year (the days then begin an hour late in summer), so that a day is never unknown.
TradingDay trading_day_of(UtcMicros now);

}  // namespace quillon
