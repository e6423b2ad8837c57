// Sending a tracked order: recorded in flight in the position book before it goes out, and told
// dead there when our client refused it (_order_refused, the one place a refusal is handled).
// Main thread; the position book and the order book each take their own lock for one step, never
// across the request.
#include <exception>
#include <string>
#include <vector>

#include "broker/refused_request.h"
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
  try {
    return _send_order(oid, contract, order);
  } catch (const std::exception&) {
    // Never sent: nothing can come of it.
    _positions.on_order_dead(oid);
    throw;
  }
}

std::optional<std::string> Trader::_send_order(long id, const tws::Contract& contract,
                                               const tws::Order& order) {
  const tws::RequestOutcome outcome = _client.placeOrder(id, contract, order);
  if (!outcome.sent()) return _order_refused(id, outcome);
  // After the wire: queued only, the journal's own thread writes it.
  if (_journal) {
    journal::OrderSentRecord row = journal::order_sent_record(
        _session.account_id(), _settings.IB_CLIENT_ID, contract, order, _clock.utc_now());
    row.order_id = id;
    if (order.parentId == 0 && !order.transmit) row.bracket_id = id;
    _journal->record_order_sent(std::move(row));
  }
  return std::nullopt;
}

std::string Trader::_order_refused(long id, const tws::RequestOutcome& outcome) {
  log_refused(_out, id, outcome);
  // Never sent: nothing can come of it, and the order book records why.
  _positions.on_order_dead(id);
  report_order_lines(_out, _orders.on_error(id, outcome.code, outcome.text));
  return "error " + std::to_string(outcome.code) + ": " + outcome.text;
}

}  // namespace quillon
