// The three Order records the bridge sends: a plain market order, the stop exit of a bracket and
// its end-of-day exit (a market order released by a time condition at the strategy's New York
// close time). Builders set only the terms listed beside each and leave every other field at the
// record's default; they take no order ID and touch no shared state. Main thread.
//
//   field               market   stop         end-of-day
//   action              side     side         side
//   orderType           "MKT"    "STP"        "MKT"
//   totalQuantity       qty      qty          qty
//   auxPrice            -        stop_price   -
//   tif                 "DAY"    "GTC"        "DAY"
//   outsideRth          -        true         false
//   parentId            -        parent_id    parent_id
//   ocaGroup / ocaType  -        group / 1    group / 1
//   eTradeOnly          false    false        false
//   firmQuoteOnly       false    false        false
//   conditions          -        -            [TimeCondition isMore=true, time=close in UTC]
//   conditionsIgnoreRth -        -            false
//   transmit            true     false        true
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/clock.h"
#include "host/json.h"
#include "orders/eod_condition.h"
#include "orders/order_types.h"
#include "orders/session_close.h"
#include "tws/records.h"

namespace quillon {

tws::Order _market_order(Side side, std::int64_t qty);

tws::Order _stop_order(Side side, std::int64_t qty, double stop_price, long parent_id,
                       const std::string& oca_group);

// Throws CloseTimeError (before building anything) for a malformed close time or a missing
// "America/New_York" zone.
tws::Order _eod_market_order(Side side, std::int64_t qty, long parent_id,
                             const std::string& oca_group, const json::Value& close_time_et,
                             const Clock& clock,
                             std::optional<UtcMicros> session_close = std::nullopt);

}  // namespace quillon
