// The time of the end-of-day exit's condition: a New York wall time "HH:MM:SS" on today's New York
// date, converted to UTC through the IANA zone "America/New_York" and written YYYYMMDD-HH:MM:SS.
// "Today" is the New York date of the given instant, not its UTC date. The conversion reads the
// system's time-zone database (tzdata) through date/tz once, on first use or at
// load_new_york_zone; after that it is a computation on the given instant. Thread-safe (the
// bridge calls it from the main thread).
#pragma once

#include <stdexcept>
#include <string>

#include "host/clock.h"
#include "host/json.h"

namespace quillon {

// A close time that is not text, does not split at ":" into exactly three whole numbers (blanks
// around each allowed, an optional sign), or has an hour outside 0-23 or a minute or second
// outside 0-59; also a time-zone database without "America/New_York".
class CloseTimeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct WallTime {
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Reads "HH:MM:SS" as above. Throws CloseTimeError.
WallTime parse_close_time(const json::Value& close_time_et);

// The condition text for close_time_et on the New York date of `now`. The result may lie in the
// past; nothing compares it with `now`. Throws CloseTimeError.
std::string eod_condition_time(UtcMicros now, const json::Value& close_time_et);

// Reads the time-zone database and the zone's rules ahead of the first end-of-day order, so that
// the first bracket does not wait for them. Throws CloseTimeError.
void load_new_york_zone();

}  // namespace quillon
