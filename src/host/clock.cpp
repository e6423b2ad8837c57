/*
 * Implements the real and the settable clock. SystemClock asks the operating system on each call
 * and keeps no state; FakeClock's reads and writes share fields under one mutex.
 */
#include "host/clock.h"

#include <ctime>

namespace quillon {

double SystemClock::monotonic_seconds() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

UtcMicros SystemClock::utc_now() const {
  using namespace std::chrono;
  return time_point_cast<microseconds>(system_clock::now());
}

std::chrono::year_month_day SystemClock::local_date() const {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // std::tm counts years from 1900 and months from 0: tm_year 126 with tm_mon 0 is January 2026.
  return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                     std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                     std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

double FakeClock::monotonic_seconds() const {
  std::lock_guard lock(_mutex);
  return _monotonic;
}

UtcMicros FakeClock::utc_now() const {
  std::lock_guard lock(_mutex);
  return _utc;
}

std::chrono::year_month_day FakeClock::local_date() const {
  std::lock_guard lock(_mutex);
  // Once a date has been set, set_utc no longer moves the local date; nothing clears the flag.
  if (_has_local_date) return _local_date;
  // floor, unlike a truncating cast, keeps instants before 1970 on their own day.
  return std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(_utc)};
}

void FakeClock::set_monotonic(double seconds) {
  std::lock_guard lock(_mutex);
  _monotonic = seconds;
}

void FakeClock::set_utc(UtcMicros utc) {
  std::lock_guard lock(_mutex);
  _utc = utc;
}

void FakeClock::set_local_date(std::chrono::year_month_day date) {
  std::lock_guard lock(_mutex);
  _local_date = date;
  _has_local_date = true;
}

}  // namespace quillon
