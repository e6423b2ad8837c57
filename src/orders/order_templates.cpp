/*
 * Fills in order records from the caller's values; nothing is sent here. The two exits name the
 * entry as parent and, given the same OCA group, cancel each other when one executes. Their
 * transmit flags fix the sending order: stop first, end-of-day exit last.
 */
#include "orders/order_templates.h"

#include <memory>

namespace quillon {

tws::Order _market_order(Side side, std::int64_t qty) {
  tws::Order order;
  order.action = side_text(side);
  order.orderType = kind_text(OrderKind::Market);
  order.totalQuantity = static_cast<double>(qty);
  order.tif = "DAY";
  order.eTradeOnly = false;
  order.firmQuoteOnly = false;
  order.transmit = true;
  return order;
}

tws::Order _stop_order(Side side, std::int64_t qty, double stop_price, long parent_id,
                       const std::string& oca_group) {
  tws::Order order;
  order.action = side_text(side);
  order.orderType = kind_text(OrderKind::Stop);
  order.totalQuantity = static_cast<double>(qty);
  order.auxPrice = stop_price;
  // GTC keeps the stop working past the session's end; a DAY stop would lapse and leave a held
  // position unprotected.
  order.tif = "GTC";
  order.outsideRth = true;
  order.parentId = parent_id;
  order.ocaGroup = oca_group;
  order.ocaType = 1;
  order.eTradeOnly = false;
  order.firmQuoteOnly = false;
  // Held at the gateway until the end-of-day exit, sent after it with transmit true, releases the
  // bracket.
  order.transmit = false;
  return order;
}

tws::Order _eod_market_order(Side side, std::int64_t qty, long parent_id,
                             const std::string& oca_group, const json::Value& close_time_et,
                             const Clock& clock, std::optional<UtcMicros> session_close) {
  // The earlier of the strategy's close and the minute before the session ends.
  const std::string condition_time = eod_exit_time(clock.utc_now(), close_time_et, session_close);

  tws::Order order;
  order.action = side_text(side);
  order.orderType = kind_text(OrderKind::Market);
  order.totalQuantity = static_cast<double>(qty);
  order.tif = "DAY";
  order.outsideRth = false;
  order.parentId = parent_id;
  order.ocaGroup = oca_group;
  order.ocaType = 1;
  order.eTradeOnly = false;
  order.firmQuoteOnly = false;
  auto condition = std::make_shared<tws::TimeCondition>();
  // True means after the given time; false would meet the condition before it, releasing the exit
  // early.
  condition->isMore = true;
  condition->time = condition_time;
  order.conditions.push_back(std::move(condition));
  order.conditionsIgnoreRth = false;
  order.transmit = true;
  return order;
}

}  // namespace quillon
