// When the exchange's session ends on a given New York day, from the contract's session hours
// (config/session_hours.h) and its time zone, and the end-of-day exit's time against it: the
// earlier of the strategy's close and one minute before the session ends. Pure computations on
// the given instant; the zone's rules are read from the system's time-zone database (tzdata)
// through date/tz. Thread-safe (main thread, at a bracket entry).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/session_hours.h"
#include "host/clock.h"
#include "host/json.h"

namespace quillon {

// How long before the session's end the end-of-day exit is released: a market order then still
// meets the closing market.
inline constexpr std::chrono::minutes EXIT_BEFORE_SESSION_END{1};

struct DayClose {
  enum class Kind {
    Open,     // `close` is when the day's last session ends
    Closed,   // the exchange is closed that day
    Unknown,  // the hours do not say (`why`)
  };
  Kind kind = Kind::Unknown;
  UtcMicros close{};
  std::string why;
};

// The day of the New York date of `now`: the latest end of a session of `hours` that ends on that
// date, with `zone` the contract's IANA zone as IB names it ("US/Central", "America/Chicago").
// A day among the closed ones with no session ending on it is Closed; a day the hours do not
// cover, or a zone the database does not know, is Unknown.
DayClose day_close(UtcMicros now, const SessionHours& hours, std::string_view zone);

// An instant as "20261127-18:15:00" (UTC), as the host reads condition times.
std::string date_time_text(UtcMicros t);

// The New York date of `now`, "YYYYMMDD": the day whose session hours the exits of that day use.
std::string new_york_date(UtcMicros now);

// The end-of-day exit's condition time (YYYYMMDD-HH:MM:SS, UTC): the strategy's close on the New
// York date of `now` (eod_condition.h), or one minute before `session_close` when that is earlier
// and the session has not ended by `now`.
// Throws CloseTimeError as eod_condition_time does.
std::string eod_exit_time(UtcMicros now, const json::Value& close_time_et,
                          std::optional<UtcMicros> session_close);

}  // namespace quillon
