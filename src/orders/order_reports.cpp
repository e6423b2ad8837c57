// Sending a tracked order: recorded in flight in the position book before it goes out, and told
// dead there when it does not. Main thread; the position book and the order book each take their
// own lock for one step, never across the request.
#include <exception>
#include <string>
#include <vector>

#include "journal/from_gateway.h"
#include "orders/trader.h"

namespace quillon {

std::optional<std::string> Trader::_place_tracked(const std::string& sym,
                                                  std::optional<std::int64_t> reported,
                                                  std::int64_t target_qty, long oid,
                                                  const tws::Contract& contract,
                                                  const tws::Order& order) {
  if (reported) {
    _positions.on_sent(sym, *reported, target_qty, oid, order.action == "BUY", order.totalQuantity);
  } else {
    _positions.on_exit_sent(sym, oid, order.action == "BUY", order.transmit);
  }
  std::optional<std::string> not_sent;
  try {
    not_sent = _send_order(oid, contract, order);
  } catch (const std::exception&) {
    // Never sent: nothing can come of it.
    _positions.on_order_dead(oid);
    throw;
  }
  if (not_sent) _positions.on_order_dead(oid);
  return not_sent;
}

std::optional<std::string> Trader::_send_order(long id, const tws::Contract& contract,
                                               const tws::Order& order) {
  _client.placeOrder(id, contract, order);
  std::optional<std::string> not_sent = _orders.not_sent(id);
  // After the wire: queued only, the journal's own thread writes it.
  if (_journal && !not_sent) {
    journal::OrderSentRecord row = journal::order_sent_record(
        _session.account_id(), _settings.IB_CLIENT_ID, contract, order, _clock.utc_now());
    row.order_id = id;
    if (order.parentId == 0 && !order.transmit) row.bracket_id = id;
    _journal->record_order_sent(std::move(row));
  }
  return not_sent;
}

}  // namespace quillon
