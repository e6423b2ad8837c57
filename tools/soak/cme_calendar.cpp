#include "soak/cme_calendar.h"

#include <algorithm>
#include <iterator>

#include "gateway_sim/session_hours.h"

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

// The holidays of 2028, in the form of the simulator's table of 2026 and 2027
// (gateway_sim/session_hours.h), which the world follows for those years so that its prices and
// the contract details' hours agree.
const Entry TABLE_2028[] = {
    {year{2028} / January / 17, DayKind::HolidayHalt, HALT},   // Martin Luther King Jr. Day
    {year{2028} / February / 21, DayKind::HolidayHalt, HALT},  // Presidents' Day
    {year{2028} / April / 14, DayKind::Closed, 0},             // Good Friday
    {year{2028} / May / 29, DayKind::HolidayHalt, HALT},       // Memorial Day
    {year{2028} / June / 19, DayKind::HolidayHalt, HALT},      // Juneteenth
    {year{2028} / July / 3, DayKind::EarlyClose, EARLY},
    {year{2028} / July / 4, DayKind::HolidayHalt, HALT},  // Independence Day
    {year{2028} / September / 4, DayKind::HolidayHalt, HALT},
    {year{2028} / November / 23, DayKind::HolidayHalt, HALT},  // Thanksgiving
    {year{2028} / November / 24, DayKind::EarlyClose, EARLY},
    {year{2028} / December / 22, DayKind::EarlyClose, EARLY},
    {year{2028} / December / 25, DayKind::Closed, 0},  // Christmas
};

// The simulator's close in Chicago minutes as the world's day.
SessionDay from_simulator(const year_month_day& ymd) {
  const int close = sim::cme_trading_close(ymd);
  if (close == 0) return {DayKind::Closed, 0};
  if (close == 12 * 60) return {DayKind::HolidayHalt, HALT};
  if (close < 16 * 60) return {DayKind::EarlyClose, close + 60};
  return {DayKind::Regular, FULL};
}

}  // namespace

SessionDay cme_day(sys_days day) {
  const weekday w{day};
  if (w == Saturday || w == Sunday) return {DayKind::Weekend, 0};
  const year_month_day ymd{day};
  if (ymd.year() == year{2026} || ymd.year() == year{2027}) return from_simulator(ymd);
  const auto it = std::find_if(std::begin(TABLE_2028), std::end(TABLE_2028),
                               [&](const Entry& e) { return e.day == ymd; });
  if (it == std::end(TABLE_2028)) return {DayKind::Regular, FULL};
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

}  // namespace quillon::soak
