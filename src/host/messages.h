// Builders of the JSON messages the session and the ledger write to the host, with their members in
// the order the host expects. Pure; the caller writes the result through Output.
//   status:    {"type": "status", "status": ..., "message": ...}
//   tick:      {"type": "tick", "contract": ..., "price": <real>}
//   fill:      {"type": "fill", "ts": ..., "contract": ..., "side": ..., "qty": <int>,
//               "fill_price": <real>, "order_id": <int>}
//   account:   {"type": "account", "net_liq": <real|null>, "realized_pnl": <real>,
//               "unrealized_pnl": <real>, "realized_pnl_month": <real|null>}
//   positions: {"type": "positions", "positions": [{"contract": ..., "qty": <int>}, ...]}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/json.h"

namespace quillon {

json::Value status_message(std::string_view status, std::string_view message);

json::Value tick_message(std::string_view contract, double price);

struct FillReport {
  std::string ts;
  std::string contract;
  std::string side;
  std::int64_t qty = 0;
  double fill_price = 0.0;
  std::int64_t order_id = 0;
  // The gateway's execution ID, last, so that a host can drop a line written again after a crash.
  std::string exec_id;
};
json::Value fill_message(const FillReport& fill);

// The side a fill names for the side an execution reports: "BOT" is "BUY", anything else ("SLD")
// is "SELL".
std::string_view fill_side(std::string_view execution_side);

struct AccountFigures {
  std::optional<double> net_liq;
  double realized_pnl = 0.0;
  double unrealized_pnl = 0.0;
  std::optional<double> realized_pnl_month;
};
json::Value account_message(const AccountFigures& figures);

// `positions` in the order given (the caller sorts them).
json::Value positions_message(const std::vector<std::pair<std::string, std::int64_t>>& positions);

}  // namespace quillon
