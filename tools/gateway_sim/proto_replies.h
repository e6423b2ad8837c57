// The protobuf payloads of the replies the simulator sends from each family's protobuf version on
// (version_gates.h), built from the same values as their text forms (messages.h). Pure; each
// returns the serialized message, without frame or id.
//
// What is written: every field whose text form carries a value, absent where the text form
// sends an unset marker or an empty optional text (a strike of a future, no currency, no reject
// JSON). A realized P&L that is not available is sent as DBL_MAX, as in the text form: absent,
// a reader could not tell it from a real 0.0. A bool the text form sends as 0 is written false
// where it is a fact (liquidation, a pending price revision, the conditions' two flags), and left
// out where absence means false anyway (outsideRth).
#pragma once

#include <cstdint>
#include <string>

#include "gateway_sim/sim_types.h"

namespace quillon::sim::proto {

std::string next_valid_id(long order_id);
std::string managed_accounts(const std::string& accounts);
std::string error(long id, std::int64_t time_ms, int code, const std::string& text,
                  const std::string& json);
std::string tick_req_params(long req_id, double min_tick, const std::string& bbo, int permissions);
std::string market_data_type(long req_id, int type);
std::string tick_price(long req_id, int tick_type, double price, double size, int attr_mask);
std::string tick_size(long req_id, int tick_type, double size);
std::string account_value(const std::string& key, const std::string& value,
                          const std::string& currency, const std::string& account);
std::string portfolio(const SimContract& c, double position, double market_price,
                      double market_value, double average_cost, double unrealized, double realized,
                      const std::string& account);
std::string account_update_time(const std::string& hhmm);
std::string account_download_end(const std::string& account);
std::string pnl(long req_id, double daily, double unrealized, double realized);
// The execution's time in UTC, or in `time_zone`, as in the text form.
std::string execution(long req_id, const SimExecution& e, const std::string& time_zone);
std::string execution_end(long req_id);
std::string commission_report(const SimExecution& e);
// `status` as reported (the order's own, or a refusal's "Inactive").
std::string order_status(const SimOrder& o, const std::string& status);
std::string open_order(const SimOrder& o, const std::string& status);
std::string open_order_end();
std::string current_time(long long epoch_seconds);

}  // namespace quillon::sim::proto
