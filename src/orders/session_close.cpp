#include "orders/session_close.h"

#include <date/date.h>
#include <date/tz.h>

#include <exception>

#include "orders/eod_condition.h"

namespace quillon {
namespace {

using namespace std::chrono;

// IB names zones by their old US/... links, which a time-zone database may leave out (Debian
// keeps them in tzdata-legacy): those of the exchanges traded are looked up by their own names.
const date::time_zone* zone_named(std::string_view name) {
  const auto locate = [](const std::string& n) -> const date::time_zone* {
    try {
      return date::locate_zone(n);
    } catch (const std::exception&) {
      return nullptr;
    }
  };
  if (const date::time_zone* zone = locate(std::string(name))) return zone;
  if (name == "US/Central") return locate("America/Chicago");
  if (name == "US/Eastern") return locate("America/New_York");
  return nullptr;
}

// The New York calendar day of an instant.
date::local_days new_york_day(sys_seconds t) {
  static const date::time_zone* const new_york = date::locate_zone("America/New_York");
  return floor<days>(new_york->to_local(t));
}

date::local_days as_date_days(local_days d) {
  return date::local_days{d.time_since_epoch()};
}

}  // namespace

std::string date_time_text(UtcMicros t) {
  return date::format("%Y%m%d-%H:%M:%S", floor<seconds>(t));
}

std::string new_york_date(UtcMicros now) {
  return date::format("%Y%m%d", new_york_day(floor<seconds>(now)));
}

DayClose day_close(UtcMicros now, const SessionHours& hours, std::string_view zone_name) {
  DayClose result;
  const date::time_zone* zone = zone_named(zone_name);
  if (zone == nullptr) {
    result.why = "time zone '" + std::string(zone_name) + "' is not known";
    return result;
  }
  const date::local_days today = new_york_day(floor<seconds>(now));
  std::optional<sys_seconds> latest;
  for (const TradingSession& s : hours.sessions) {
    const date::local_seconds close{duration_cast<seconds>(s.close.time_since_epoch())};
    const sys_seconds end = zone->to_sys(close, date::choose::earliest);
    if (new_york_day(end) != today) continue;
    if (!latest || end > *latest) latest = end;
  }
  if (latest) {
    result.kind = DayClose::Kind::Open;
    result.close = UtcMicros{*latest};
    return result;
  }
  for (const local_days d : hours.closed) {
    if (as_date_days(d) == today) {
      result.kind = DayClose::Kind::Closed;
      return result;
    }
  }
  result.why = "the hours do not cover " + date::format("%Y%m%d", today);
  return result;
}

std::string eod_exit_time(UtcMicros now, const json::Value& close_time_et,
                          std::optional<UtcMicros> session_close) {
  const std::string strategy = eod_condition_time(now, close_time_et);
  // A session that ended before the entry (a night strategy's, after the day's liquid hours)
  // bounds nothing: its minute before the end is past and would close the bracket at once.
  if (!session_close || *session_close <= now) return strategy;
  const std::string session =
      date::format("%Y%m%d-%H:%M:%S", floor<seconds>(*session_close - EXIT_BEFORE_SESSION_END));
  // The texts are both YYYYMMDD-HH:MM:SS in UTC: their order is that of the instants.
  return session < strategy ? session : strategy;
}

}  // namespace quillon
