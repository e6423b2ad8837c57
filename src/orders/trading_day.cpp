#include "orders/trading_day.h"

#include <date/tz.h>

#include <exception>

namespace quillon {
namespace {

using namespace std::chrono;

constexpr hours DAY_BEGINS{18};
constexpr hours WINTER_OFFSET{5};  // New York is UTC-5 without daylight-saving time

const date::time_zone* new_york_or_null() {
  static const date::time_zone* const zone = []() -> const date::time_zone* {
    try {
      return date::locate_zone("America/New_York");
    } catch (const std::exception&) {
      return nullptr;
    }
  }();
  return zone;
}

// The UTC instant of a New York wall time (the earlier one where a change of clocks repeats it).
UtcMicros utc_of(const date::time_zone* zone, date::local_seconds local) {
  if (zone == nullptr) return UtcMicros(local.time_since_epoch() + WINTER_OFFSET);
  return time_point_cast<microseconds>(zone->to_sys(local, date::choose::earliest));
}

}  // namespace

TradingDay trading_day_of(UtcMicros now) {
  const date::time_zone* zone = new_york_or_null();
  const sys_seconds whole = floor<seconds>(now);
  const date::local_seconds local =
      zone != nullptr ? zone->to_local(whole)
                      : date::local_seconds{whole.time_since_epoch() - WINTER_OFFSET};
  date::local_days date = floor<days>(local);
  if (local - date >= DAY_BEGINS) date += days(1);
  TradingDay day;
  day.date = sys_days{date.time_since_epoch()};
  day.start = utc_of(zone, date - days(1) + DAY_BEGINS);
  day.end = utc_of(zone, date + DAY_BEGINS);
  return day;
}

}  // namespace quillon
