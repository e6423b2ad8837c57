/*
 * Works out which quarterly futures contract is current and fills in the broker's record for it,
 * and separately aligns prices to a tick. The record joins the fixed fields of the symbol's table
 * row with a month computed from the clock at each call, so the same symbol can yield a later
 * month once an expiry day is reached.
 */
#include "config/contract.h"

#include <cmath>
#include <cstdio>

#include "host/number_format.h"

namespace quillon {

std::chrono::year_month_day third_friday(int year, unsigned month) {
  using namespace std::chrono;
  const sys_days first = year_month_day{std::chrono::year{year}, std::chrono::month{month}, day{1}};
  // iso_encoding: Monday 1 .. Sunday 7; Monday as 0 makes Friday 4.
  const int w = static_cast<int>(weekday{first}.iso_encoding()) - 1;
  // The second modulo lifts negative differences: a month starting on Saturday has w = 5, so -1
  // becomes 6, and 6 + 14 days after the 1st is the 21st.
  const int to_friday = ((4 - w) % 7 + 7) % 7;
  return year_month_day{first + days{to_friday + 14}};
}

std::string _front_month(std::chrono::year_month_day local_date) {
  const int y = static_cast<int>(local_date.year());
  const unsigned m = static_cast<unsigned>(local_date.month());
  const std::chrono::sys_days today{local_date};
  char text[16];
  for (unsigned q : {3u, 6u, 9u, 12u}) {
    if (q < m) continue;
    // The comparison is strict, so the third Friday itself already belongs to the next quarter:
    // 2024-03-14 gives 202403 and 2024-03-15 gives 202406.
    if (today < std::chrono::sys_days{third_friday(y, q)}) {
      std::snprintf(text, sizeof text, "%04d%02u", y, q);
      return text;
    }
  }
  std::snprintf(text, sizeof text, "%04d03", y + 1);
  return text;
}

double _snap_tick(double price, double tick) {
  if (tick == 0.0) throw std::domain_error("tick size is zero");
  const double quotient = price / tick;
  if (!std::isfinite(quotient)) {
    throw std::domain_error("cannot snap a non-finite price to the tick grid");
  }
  // nearbyint rounds in the default mode: to the nearest, halves to even.
  const double product = std::nearbyint(quotient) * tick;
  return round_decimals(product, 10);
}

tws::Contract _make_contract(std::string_view symbol, const Clock& clock) {
  const ContractSpec* described = find_contract_spec(symbol);
  if (described == nullptr) {
    throw std::invalid_argument("no contract description for symbol '" + std::string(symbol) + "'");
  }
  tws::Contract contract;
  contract.symbol = std::string(described->symbol);
  contract.secType = std::string(described->sec_type);
  contract.exchange = std::string(described->exchange);
  contract.currency = std::string(described->currency);
  contract.multiplier = std::string(described->multiplier);
  contract.lastTradeDateOrContractMonth = _front_month(clock.local_date());
  return contract;
}

}  // namespace quillon
