// The session hours the simulated gateway gives in its contract details: CME's equity-index
// futures schedule of 2026 and 2027 in Chicago time, with its closed days (New Year's Day, Good
// Friday, Christmas), its holiday halts at 12:00 (the Monday holidays, Juneteenth, Independence
// Day, Thanksgiving) and its early closes at 12:15 (the day after Thanksgiving, Christmas Eve), and
// the CONTRACT_DATA frames that carry them. Pure functions of explicit dates.
#pragma once

#include <chrono>
#include <string>

#include "gateway_sim/engine.h"
#include "gateway_sim/messages.h"

namespace quillon::sim {

// The time zone the hours are given in, as IB names it for CME.
inline constexpr const char* CME_TIME_ZONE = "US/Central";

// A day's end of trading in Chicago minutes after midnight (the liquid hours close at the same
// time, but at 15:00 on a regular day); 0 when the exchange is closed (weekends included).
int cme_trading_close(std::chrono::year_month_day day);
int cme_liquid_close(std::chrono::year_month_day day);

// The hours of the week from the day before `from` on (eight days, as IB lists a week), IB's form:
// trading "20261126:1700-20261127:1215;20261128:CLOSED;...", liquid
// "20261127:0830-20261127:1215;...".
std::string cme_trading_hours(std::chrono::year_month_day from);
std::string cme_liquid_hours(std::chrono::year_month_day from);

// 10 CONTRACT_DATA at server version `version` for `inst` in contract month `month`, with the
// given hours, and 52 CONTRACT_DATA_END (version 1, reqId).
Fields msg_contract_data(int version, long req_id, const Instrument& inst, const std::string& month,
                         const std::string& trading_hours, const std::string& liquid_hours);
Fields msg_contract_data_end(long req_id);

}  // namespace quillon::sim
