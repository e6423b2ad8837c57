// Futures contract resolution: the quarterly front month from the local calendar date, the
// Contract record of a symbol, and snapping a price to the 0.25 tick grid.
// Pure, stateless functions (the clock is passed in); safe from any thread, no lock taken.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

#include "config/instruments.h"
#include "host/clock.h"
#include "tws/records.h"

namespace quillon {

// The third Friday of the month (always day 15 to 21).
std::chrono::year_month_day third_friday(int year, unsigned month);

// The contract month "YYYYMM" current on the given local date: the next quarter month (3, 6, 9,
// 12) whose third Friday is still ahead; from December's third Friday on, March of next year.
std::string _front_month(std::chrono::year_month_day local_date);

// The nearest multiple of tick, halves to the even multiple, then rounded to 10 decimals.
// Throws std::domain_error when tick is 0 or the quotient is not finite.
double _snap_tick(double price, double tick = TICK_SIZE);

// The Contract of a symbol of CONTRACT_SPECS with the front month of the clock's local date.
// Throws std::invalid_argument naming the symbol when it has no contract description.
tws::Contract _make_contract(std::string_view symbol, const Clock& clock);

}  // namespace quillon
