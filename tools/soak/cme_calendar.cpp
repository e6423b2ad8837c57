#include "soak/cme_calendar.h"

#include <algorithm>
#include <iterator>

namespace quillon::soak {
namespace {

using namespace std::chrono;

struct Entry {
  year_month_day day;
  DayKind kind;
  int close_minute;
};

constexpr int HALT = 13 * 60;        // 12:00 Chicago
constexpr int EARLY = 13 * 60 + 15;  // 12:15 Chicago
constexpr int FULL = 17 * 60;

// The holidays observed by the exchange in 2027 and 2028. Juneteenth 2027 is observed on Friday
// 18 June, the June expiry; the world keeps that day a trading day so that the roll stays where
// the contract months put it, and halts on Juneteenth 2028 instead.
const Entry TABLE[] = {
    {year{2027} / January / 1, DayKind::Closed, 0},
    {year{2027} / January / 18, DayKind::HolidayHalt, HALT},   // Martin Luther King Jr. Day
    {year{2027} / February / 15, DayKind::HolidayHalt, HALT},  // Presidents' Day
    {year{2027} / March / 26, DayKind::Closed, 0},             // Good Friday
    {year{2027} / May / 31, DayKind::HolidayHalt, HALT},       // Memorial Day
    {year{2027} / July / 5, DayKind::HolidayHalt, HALT},       // Independence Day, observed
    {year{2027} / September / 6, DayKind::HolidayHalt, HALT},  // Labor Day
    {year{2027} / November / 25, DayKind::HolidayHalt, HALT},  // Thanksgiving
    {year{2027} / November / 26, DayKind::EarlyClose, EARLY},
    {year{2027} / December / 24, DayKind::Closed, 0},  // Christmas, observed
    {year{2028} / January / 17, DayKind::HolidayHalt, HALT},
    {year{2028} / February / 21, DayKind::HolidayHalt, HALT},
    {year{2028} / April / 14, DayKind::Closed, 0},  // Good Friday
    {year{2028} / May / 29, DayKind::HolidayHalt, HALT},
    {year{2028} / June / 19, DayKind::HolidayHalt, HALT},  // Juneteenth
    {year{2028} / July / 3, DayKind::EarlyClose, EARLY},
    {year{2028} / July / 4, DayKind::HolidayHalt, HALT},
    {year{2028} / September / 4, DayKind::HolidayHalt, HALT},
    {year{2028} / November / 23, DayKind::HolidayHalt, HALT},
    {year{2028} / November / 24, DayKind::EarlyClose, EARLY},
    {year{2028} / December / 25, DayKind::Closed, 0},
};

}  // namespace

SessionDay cme_day(sys_days day) {
  const weekday w{day};
  if (w == Saturday || w == Sunday) return {DayKind::Weekend, 0};
  const year_month_day ymd{day};
  const auto it = std::find_if(std::begin(TABLE), std::end(TABLE),
                               [&](const Entry& e) { return e.day == ymd; });
  if (it == std::end(TABLE)) return {DayKind::Regular, FULL};
  return {it->kind, it->close_minute};
}

bool cme_trading_day(sys_days day) {
  const DayKind k = cme_day(day).kind;
  return k == DayKind::Regular || k == DayKind::EarlyClose;
}

bool cme_has_session(sys_days day) {
  const DayKind k = cme_day(day).kind;
  return k != DayKind::Closed && k != DayKind::Weekend;
}

sys_days cme_session_opens_on(sys_days day) {
  // Monday's session opens on Sunday; any other's the evening before, whatever that day was (the
  // session after a holiday halt opens at 18:00 of the holiday).
  return day - days{1};
}

}  // namespace quillon::soak
