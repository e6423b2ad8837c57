/*
 * Converts between the simulator's UTC instants and the texts and day boundaries a gateway uses.
 * Parsing splits a text into date, time and zone and yields a UTC instant or nullopt; the
 * formatters drop fractions of a second before printing. The day-boundary functions go from UTC to
 * local time, do their calendar arithmetic there and convert back, so a daylight-saving change
 * does not shift the boundary. No state is kept between calls.
 */
#include "gateway_sim/time_text.h"

#include <date/tz.h>

#include <cstdio>

namespace quillon::sim {
namespace {

// An empty view counts as not numeric, so a missing field fails the check instead of reading as 0.
bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Checks neither characters nor overflow: callers run digits() first and pass at most four
// characters.
int num(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

}  // namespace

std::optional<UtcTime> parse_tws_time(std::string_view text) {
  using namespace std::chrono;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.size() < 8 || !digits(text.substr(0, 8))) return std::nullopt;
  const year_month_day ymd{year{num(text.substr(0, 4))},
                           month{static_cast<unsigned>(num(text.substr(4, 2)))},
                           day{static_cast<unsigned>(num(text.substr(6, 2)))}};
  // Rejects eight digits that form no calendar date, such as "20260230".
  if (!ymd.ok()) return std::nullopt;
  text.remove_prefix(8);
  seconds tod{0};
  std::string zone;
  // A date alone skips this block and means midnight, read as UTC because zone stays empty.
  if (!text.empty()) {
    if (text.front() != '-' && text.front() != ' ') return std::nullopt;
    const bool utc_form = text.front() == '-';
    text.remove_prefix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);  // "yyyymmdd  hh:mm:ss"
    // The size test must come first, since the fixed positions 2 and 5 are read right after it.
    if (text.size() < 8 || text[2] != ':' || text[5] != ':' || !digits(text.substr(0, 2)) ||
        !digits(text.substr(3, 2)) || !digits(text.substr(6, 2))) {
      return std::nullopt;
    }
    const int h = num(text.substr(0, 2)), m = num(text.substr(3, 2)), s = num(text.substr(6, 2));
    if (h > 23 || m > 59 || s > 59) return std::nullopt;
    tod = hours{h} + minutes{m} + seconds{s};
    text.remove_prefix(8);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (!text.empty()) {
      // The dash form is UTC by definition, so a zone after it makes the text invalid.
      if (utc_form) return std::nullopt;
      zone = std::string(text);
    }
  }
  const local_seconds local = local_days{ymd} + tod;
  if (zone.empty() || zone == "UTC" || zone == "GMT") {
    return time_point_cast<microseconds>(sys_seconds{local.time_since_epoch()});
  }
  try {
    const date::time_zone* tz = date::locate_zone(zone);
    // An autumn wall time that occurs twice resolves to its first occurrence instead of throwing.
    // "20260115 09:32:07 US/Eastern" becomes 14:32:07 UTC.
    const auto sys =
        tz->to_sys(date::local_seconds{local.time_since_epoch()}, date::choose::earliest);
    return time_point_cast<microseconds>(sys_seconds{sys.time_since_epoch()});
  } catch (...) {
    return std::nullopt;
  }
}

std::string gateway_time_text(UtcTime t, const std::string& zone) {
  // With microseconds left in, %S would print decimals.
  const auto whole = std::chrono::floor<std::chrono::seconds>(t);
  if (zone.empty()) return date::format("%Y%m%d %H:%M:%S UTC", whole);
  // Throws when the zone name is unknown; there is no fallback to UTC here.
  const date::zoned_seconds there{zone, whole};
  return date::format("%Y%m%d %H:%M:%S ", there.get_local_time()) + zone;
}

std::string hhmm_text(UtcTime t) {
  return date::format("%H:%M", std::chrono::floor<std::chrono::seconds>(t));
}

std::string utc_dash_text(UtcTime t) {
  return date::format("%Y%m%d-%H:%M:%S", std::chrono::floor<std::chrono::seconds>(t));
}

UtcTime gateway_day_start(UtcTime t, const std::string& zone, int days_back) {
  using namespace std::chrono;
  const date::time_zone* tz = nullptr;
  try {
    tz = date::locate_zone(zone.empty() ? "UTC" : zone);
  } catch (...) {
    tz = nullptr;
  }
  // A negative count is treated as 0, so the result never lies after t.
  const date::days back{days_back > 0 ? days_back : 0};
  if (tz == nullptr) return time_point_cast<microseconds>(floor<days>(t) - back);
  const auto local = tz->to_local(date::sys_seconds{floor<seconds>(t).time_since_epoch()});
  // For 03:00 UTC on 15 January in New York, local time is 22:00 on the 14th, so the day starts at
  // 05:00 UTC on the 14th.
  const auto start_local = date::floor<date::days>(local) - back;
  const auto start = tz->to_sys(start_local, date::choose::earliest);
  return time_point_cast<microseconds>(sys_seconds{start.time_since_epoch()});
}

UtcTime trading_day_end(UtcTime t) {
  using namespace std::chrono;
  const date::time_zone* ny = date::locate_zone("America/New_York");
  const auto local = ny->to_local(date::sys_seconds{floor<seconds>(t).time_since_epoch()});
  const auto day_start = date::floor<date::days>(local);
  auto end_local = day_start + hours{17};
  // Exactly 17:00 already belongs to the next trading day, so the result is strictly later than t.
  if (local >= end_local) end_local += date::days{1};
  const auto end_sys = ny->to_sys(end_local, date::choose::earliest);
  return time_point_cast<microseconds>(sys_seconds{end_sys.time_since_epoch()});
}

std::string futures_expiry(const std::string& month) {
  using namespace std::chrono;
  // A full date passes through without a calendar check; other malformed input is also returned
  // unchanged.
  if (month.size() == 8 && digits(month)) return month;
  if (month.size() != 6 || !digits(month)) return month;
  const year_month ym{
      year{num(std::string_view(month).substr(0, 4))},
      std::chrono::month{static_cast<unsigned>(num(std::string_view(month).substr(4, 2)))}};
  if (!ym.ok()) return month;
  // "202603" gives "20260320".
  const year_month_day third_friday{ym.year() / ym.month() / Friday[3]};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u", static_cast<int>(third_friday.year()),
                static_cast<unsigned>(third_friday.month()),
                static_cast<unsigned>(third_friday.day()));
  return buf;
}

std::string futures_month_code(const std::string& expiry) {
  static constexpr char kCodes[] = "FGHJKMNQUVXZ";
  if (expiry.size() < 6 || !digits(expiry.substr(0, 6))) return "";
  const int m = num(std::string_view(expiry).substr(4, 2));
  if (m < 1 || m > 12) return "";
  // Month 6 picks index 5, 'M', and expiry[3] is the year's last digit, so contracts ten years
  // apart share a code.
  return std::string(1, kCodes[m - 1]) + expiry[3];
}

}  // namespace quillon::sim
