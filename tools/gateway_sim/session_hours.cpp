/*
 * Works out the minute at which trading ends on a calendar day, and turns eight such days into the
 * semicolon-separated hours text of a contract description. The trading close comes from a weekend
 * test and a table of exceptions; the liquid close and both week texts are derived from it, so a
 * change to the table reaches all of them. The frame builders take finished hours texts as
 * arguments and compute none themselves. The only state is the table, built on first use and
 * read-only afterwards.
 */
#include "gateway_sim/session_hours.h"

#include <cstdio>
#include <map>

#include "gateway_sim/time_text.h"
#include "gateway_sim/wire.h"

namespace quillon::sim {
namespace {

using namespace std::chrono;

constexpr int CLOSED = 0;
constexpr int HALT = 12 * 60;              // holiday halt, 12:00
constexpr int EARLY_CLOSE = 12 * 60 + 15;  // 12:15
constexpr int TRADING_CLOSE = 16 * 60;     // 16:00
constexpr int LIQUID_OPEN = 8 * 60 + 30;   // 08:30
constexpr int LIQUID_CLOSE = 15 * 60;      // 15:00
constexpr int SESSION_OPEN = 17 * 60;      // 17:00 the day before

// The days that are not regular: the day's close, Chicago time.
const std::map<sys_days, int>& holidays() {
  // A date without a row counts as regular, so the weekdays of a year not listed here come out as
  // regular trading days.
  static const std::map<sys_days, int> table = [] {
    std::map<sys_days, int> t;
    const auto at = [&](int y, unsigned m, unsigned d, int close) {
      t[sys_days{year{y} / month{m} / day{d}}] = close;
    };
    at(2026, 1, 1, CLOSED);  // New Year's Day
    at(2026, 1, 19, HALT);   // Martin Luther King Jr. Day
    at(2026, 2, 16, HALT);   // Presidents' Day
    at(2026, 4, 3, CLOSED);  // Good Friday
    at(2026, 5, 25, HALT);   // Memorial Day
    at(2026, 6, 19, HALT);   // Juneteenth
    at(2026, 7, 3, HALT);    // Independence Day (observed)
    at(2026, 9, 7, HALT);    // Labor Day
    at(2026, 11, 26, HALT);  // Thanksgiving
    at(2026, 11, 27, EARLY_CLOSE);
    at(2026, 12, 24, EARLY_CLOSE);
    at(2026, 12, 25, CLOSED);  // Christmas
    at(2027, 1, 1, CLOSED);
    at(2027, 1, 18, HALT);
    at(2027, 2, 15, HALT);
    at(2027, 3, 26, CLOSED);  // Good Friday
    at(2027, 5, 31, HALT);
    at(2027, 6, 18, HALT);  // Juneteenth (observed)
    at(2027, 7, 5, HALT);   // Independence Day (observed)
    at(2027, 9, 6, HALT);
    at(2027, 11, 25, HALT);
    at(2027, 11, 26, EARLY_CLOSE);
    at(2027, 12, 23, EARLY_CLOSE);
    at(2027, 12, 24, CLOSED);  // Christmas (observed)
    return t;
  }();
  return table;
}

bool weekend(sys_days d) {
  const weekday w{d};
  return w == Saturday || w == Sunday;
}

std::string day_text(sys_days d) {
  const year_month_day ymd{d};
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02u%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

// 1020 minutes gives "1700" and 735 gives "1215". The % 100 holds the hour to two digits.
std::string hhmm(int minutes) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d%02d", minutes / 60 % 100, minutes % 60);
  return text;
}

// The eight days from the day before `from`, each as `day_hours` writes it.
template <typename DayHours>
std::string week(year_month_day from, DayHours day_hours) {
  std::string text;
  // From 2026-11-27 the first entry is for the 26th and the eighth for December 3. sys_days
  // arithmetic carries over month and year ends.
  const sys_days first = sys_days{from} - days{1};
  for (int i = 0; i < 8; ++i) {
    if (i > 0) text += ";";
    text += day_hours(first + days{i});
  }
  return text;
}

}  // namespace

int cme_trading_close(year_month_day day) {
  const sys_days d{day};
  // Weekends are decided before the table is consulted, so a row on a Saturday or Sunday would
  // have no effect.
  if (weekend(d)) return CLOSED;
  const auto it = holidays().find(d);
  return it == holidays().end() ? TRADING_CLOSE : it->second;
}

int cme_liquid_close(year_month_day day) {
  const int close = cme_trading_close(day);
  // Only the regular close is replaced, 960 by 900. A halt (720), an early close (735) and CLOSED
  // (0) already end before 15:00 and pass through unchanged.
  return close == TRADING_CLOSE ? LIQUID_CLOSE : close;
}

std::string cme_trading_hours(year_month_day from) {
  return week(from, [](sys_days d) {
    const int close = cme_trading_close(year_month_day{d});
    if (close == CLOSED) return day_text(d) + ":CLOSED";
    // The session opens on the previous calendar day, so Monday 2026-11-30 reads
    // "20261129:1700-20261130:1600", starting on the Sunday although Sunday's own entry says
    // CLOSED.
    return day_text(d - days{1}) + ":" + hhmm(SESSION_OPEN) + "-" + day_text(d) + ":" + hhmm(close);
  });
}

std::string cme_liquid_hours(year_month_day from) {
  return week(from, [](sys_days d) {
    const int close = cme_liquid_close(year_month_day{d});
    if (close == CLOSED) return day_text(d) + ":CLOSED";
    // Liquid hours open and close on the same date: Thanksgiving 2026 reads
    // "20261126:0830-20261126:1200".
    return day_text(d) + ":" + hhmm(LIQUID_OPEN) + "-" + day_text(d) + ":" + hhmm(close);
  });
}

Fields msg_contract_data(int version, long req_id, const Instrument& inst, const std::string& month,
                         const std::string& trading_hours, const std::string& liquid_hours) {
  const std::string expiry = futures_expiry(month);
  // The fields have no names in the frame and are read by position, so their order is the format.
  FieldList f;
  f.add("10").add(req_id).add(inst.symbol).add("FUT").add(expiry);
  // Sent only from version 182 on; an older client would take it for the next field and misread
  // the rest.
  if (version >= 182) f.add(expiry);  // lastTradeDate
  f.add(0.0).add("").add(inst.exchange).add("USD");
  f.add(inst.symbol + futures_month_code(expiry)).add(inst.symbol).add(inst.symbol);
  f.add(inst.con_id).add(inst.min_tick).add(qty_text(inst.multiplier));
  f.add("ACTIVETIM,AD,ADJUST,ALERT,ALLOC,AVGCOST,BASKET,DAY,GTC,LMT,MKT,STP").add(inst.exchange);
  // Cuts a month given with a day down to its first six characters: "20260618" becomes "202606".
  f.add(1).add(0).add(inst.symbol + " futures").add("").add(month.substr(0, 6));
  f.add("").add("").add("");  // industry, category, subcategory
  f.add(CME_TIME_ZONE).add(trading_hours).add(liquid_hours);
  f.add("").add("");                        // evRule, evMultiplier
  f.add(0);                                 // no security IDs
  f.add(2147483647);                        // aggGroup
  f.add(inst.symbol).add("IND").add("67");  // underSymbol, underSecType, marketRuleIds
  f.add(expiry).add("");                    // realExpirationDate, stockType
  f.add("1").add("1").add("1");             // minSize, sizeIncrement, suggestedSizeIncrement
  if (version >= 186) f.add(0);             // no ineligibility reasons
  return f.take();
}

Fields msg_contract_data_end(long req_id) {
  return FieldList().add("52").add("1").add(req_id).take();
}

}  // namespace quillon::sim
