// Builders of the JSON messages the session and the ledger write to the host, with their members in
// the order the host expects. Pure; the caller writes the result through Output.
//   status:    {"type": "status", "status": ..., "code": ..., "message": ..., "contract": ...,
//               "order_id": ...} (version 1 writes type, status and message alone)
//   tick:      {"type": "tick", "contract": ..., "price": <real>}
//   fill:      {"type": "fill", "ts": ..., "contract": ..., "side": ..., "qty": <int>,
//               "fill_price": <real>, "order_id": <int>, "role": ..., "exec_time": ...,
//               "exec_id": ...} (version 1 without role and exec_time)
//   outcome, orders, hello: version 2 (see host/protocol.h)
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
#include "host/status_kinds.h"

namespace quillon {

// One status line as it is made: its kind, its text, and what it concerns.
struct StatusLine {
  StatusKind kind;
  std::string message;
  std::string contract;  // the symbol it concerns; "" for none (null)
  long order_id = 0;     // the order it concerns; 0 for none (null)
};
json::Value status_message(const StatusLine& line);
json::Value status_message(const StatusKind& kind, std::string_view message,
                           std::string_view contract = {}, long order_id = 0);

json::Value tick_message(std::string_view contract, double price);

struct FillReport {
  std::string ts;
  std::string contract;
  std::string side;
  std::int64_t qty = 0;
  double fill_price = 0.0;
  std::int64_t order_id = 0;
  // The order's role for the bridge ("entry", "stop", "eod_exit", "change"); "" when the order is
  // not one the bridge knows (null).
  std::string role;
  // The execution's own time, UTC ISO 8601 as `ts`; "" when the gateway's text could not be read
  // (null).
  std::string exec_time;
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

// What became of a signal that carried an `id` (version 2): one line per such signal.
struct SignalOutcome {
  json::Value id;           // the signal's `id` as the host sent it
  std::string_view result;  // "sent", "no_action", "refused", "failed", "superseded"
  std::string contract;     // "" for none (null)
  std::string_view code;    // the status line's code for refused, failed, superseded, else ""
  struct Sent {
    long order_id = 0;
    std::string_view role;  // "entry", "stop", "eod_exit", "change"
  };
  std::vector<Sent> orders;  // the orders sent, in the order they went out
};
json::Value outcome_message(const SignalOutcome& outcome);

// One working order of the bridge, as the `orders` line lists it (version 2).
struct WorkingOrder {
  long order_id = 0;
  std::string contract;
  std::string_view role;  // "entry", "stop", "eod_exit", "change"
  std::string_view side;  // "BUY", "SELL"
  std::int64_t qty = 0;
  std::string_view order_type;  // "MKT", "STP"
  std::optional<double> price;  // the stop price; null for a market order
  std::string_view status;      // "placed", "submitted", "partly_filled"
  std::int64_t filled = 0;
  long bracket = 0;  // the entry's ID for a bracket's orders; 0 for none (null)
};
json::Value orders_message(const std::vector<WorkingOrder>& orders);

}  // namespace quillon
