// Sending a tracked order: recorded in flight in the position book before it goes out, and marked
// not sent in its record, here alone, when our client refused it or placeOrder raised. Main
// thread; the position book takes its own lock for one step, never across the request.
#include <exception>
#include <string>
#include <vector>

#include "broker/refused_request.h"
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
                                               const tws::Order& unnamed) {
  // Every order names IB_ACCOUNT when it is set: a login with several accounts refuses an order
  // that names none. Unset, the field stays empty and the login's only account takes it.
  tws::Order order = unnamed;
  order.account = _settings.IB_ACCOUNT.value_or("");
  // Its journal time is taken before the wire: once it is out, its fill can release further
  // orders on the reader thread (a protected change's exits) before placeOrder returns here, and
  // they must not be journaled as sent before it.
  const UtcMicros sent = _clock.utc_now();
  tws::RequestOutcome outcome;
  try {
    outcome = _client.placeOrder(id, contract, order);
  } catch (const std::exception& e) {
    // Never sent: nothing can come of it.
    _positions.on_not_sent(id, e.what());
    throw;
  }
  if (!outcome.sent()) return _order_refused(id, outcome);
  // The day's order cap counts what went out; reaching it is told once.
  if (const std::optional<StateLine> line = _gate.on_orders_sent(1, _clock.utc_now())) {
    _status.emit(trading_state_kind(*line), line->message);
  }
  // After the wire: queued only, the journal's own thread writes it.
  if (_journal) {
    journal::OrderSentRecord row = journal::order_sent_record(
        _session.account_id(), _settings.IB_CLIENT_ID, contract, order, sent);
    row.order_id = id;
    if (order.parentId == 0 && !order.transmit) row.bracket_id = id;
    _journal->record_order_sent(std::move(row));
  }
  return std::nullopt;
}

std::string Trader::_order_refused(long id, const tws::RequestOutcome& outcome) {
  log_refused(_out, id, outcome);
  const std::string why = "error " + std::to_string(outcome.code) + ": " + outcome.text;
  report_order_lines(_out, _positions.on_not_sent(id, why));
  return why;
}

}  // namespace quillon
