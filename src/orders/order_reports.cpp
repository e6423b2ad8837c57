// Sending a tracked order: recorded in flight in the position book before it goes out, and marked
// not sent in its record when it does not. Main thread; the position book takes its own lock for
// one step, never across the request.
#include <exception>
#include <string>
#include <vector>

#include "journal/from_gateway.h"
#include "orders/trader.h"

namespace quillon {

std::optional<std::string> Trader::_place_tracked(std::optional<std::int64_t> reported,
                                                  std::int64_t target_qty, long oid,
                                                  const tws::Contract& contract,
                                                  const tws::Order& order) {
  _positions.on_sent(oid, reported, target_qty);
  return _send_order(oid, contract, order);
}

std::optional<std::string> Trader::_send_order(long id, const tws::Contract& contract,
                                               const tws::Order& order) {
  try {
    _client.placeOrder(id, contract, order);
  } catch (const std::exception& e) {
    // Never sent: nothing can come of it.
    _positions.on_not_sent(id, 0, e.what());
    throw;
  }
  // Our client reports its refusal (504, 509, 579) through error() from inside placeOrder, which
  // the gateway events route to the same not-sent transition: the record says it here. Once
  // placeOrder returns its outcome, an outcome not sent goes to _positions.on_not_sent(id, code,
  // text) in the place of this read.
  std::optional<std::string> not_sent = _positions.not_sent(id);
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
