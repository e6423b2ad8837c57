// Time texts of the TWS API as the simulator reads and writes them: condition and filter times
// ("yyyymmdd-hh:mm:ss" is UTC; "yyyymmdd hh:mm:ss <IANA zone>"; a zone-less blank form is taken
// as UTC), execution and connection times, the CME trading-day end, and futures expiry details.
// Pure functions over explicit instants.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "gateway_sim/sim_types.h"

namespace quillon::sim {

std::optional<UtcTime> parse_tws_time(std::string_view text);

// "20260115 14:32:07 UTC": execution times and the connection time. With an IANA `zone`, the
// wall time there and the zone's name, as IB Gateway writes execution times in the zone of its
// login: "20260115 09:32:07 US/Eastern".
std::string gateway_time_text(UtcTime t, const std::string& zone = "");
// "14:32": the account update time.
std::string hhmm_text(UtcTime t);
// "20250715-19:59:00".
std::string utc_dash_text(UtcTime t);

// Midnight in `zone` (an IANA name) starting the local day that `t` lies in, `days_back` days
// earlier: the first instant of the gateway's trade log. An unknown zone is taken as UTC.
UtcTime gateway_day_start(UtcTime t, const std::string& zone, int days_back = 0);

// The end of the trading day that `t` lies in: the next 17:00 in New York after `t`.
UtcTime trading_day_end(UtcTime t);

// For a futures contract month "202606" (or a full date): the expiry date (third Friday,
// "20260618") and the month code letter with the year's last digit ("M6").
std::string futures_expiry(const std::string& month);
std::string futures_month_code(const std::string& expiry);

}  // namespace quillon::sim
