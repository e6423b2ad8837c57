// place_signal: one signal from the host becomes orders. Contract filter, the login's account,
// readiness gate, connection check, position targeting with its limits (refused with a "blocked"
// status before any request), cancelling the recorded bracket exits, then either one market order
// for the difference or the bracket entry from flat. Main thread only, one signal at a time. Lock
// discipline: no lock is held here; the ledger, the position book and the order book each take
// their own for one step (the NLV, the symbol's snapshot, the bracket exits taken out).
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "account/validation.h"
#include "broker/ib_link.h"
#include "broker/refused_request.h"
#include "config/contract.h"
#include "config/instruments.h"
#include "host/intake_loop.h"
#include "host/messages.h"
#include "host/protocol.h"
#include "orders/order_templates.h"
#include "orders/sanity_limits.h"
#include "orders/signal_fields.h"
#include "orders/sizing.h"
#include "orders/trader.h"

namespace quillon {
namespace {

// The "contract" as the two drop lines show it: text as it is, any other value as JSON.
std::string symbol_text(const json::Value* contract) {
  if (contract == nullptr) return "";
  if (contract->is_string()) return contract->as_string();
  return json::write(*contract);
}

// ['MNQ', 'MES']
std::string contracts_text(const std::vector<std::string>& contracts) {
  std::string text = "[";
  for (std::size_t i = 0; i < contracts.size(); ++i) {
    if (i > 0) text += ", ";
    text += "'" + contracts[i] + "'";
  }
  return text + "]";
}

bool is_listed(const json::Value* contract, const std::vector<std::string>& contracts) {
  if (contract == nullptr || !contract->is_string()) return false;
  for (const auto& entry : contracts) {
    if (entry == contract->as_string()) return true;
  }
  return false;
}

}  // namespace

std::int64_t Trader::contract_qty(std::string_view sym) {
  const double margin = _margins_now().of(sym);
  const double nlv = _ledger.nlv();
  return quillon::contract_qty(nlv, _settings.RISK_PCT, margin);
}

void Trader::place_signal(const json::Value& signal) {
  if (!signal.is_object()) throw std::invalid_argument("signal is not a JSON object");
  _outcome = SignalOutcome{};
  _outcome.result = "no_action";
  if (const json::Value* c = signal.find("contract"); c != nullptr && c->is_string()) {
    _outcome.contract = c->as_string();
  }
  _handle_signal(signal);
  if (const json::Value* id = signal.find("id"); id != nullptr && _out.protocol() >= PROTOCOL_V2) {
    _outcome.id = *id;
    _emit(outcome_message(_outcome));
  }
  _positions.emit_orders_if_changed(_out);
}

void Trader::_handle_signal(const json::Value& signal) {
  _signal = &signal;
  struct Done {
    const json::Value*& signal;
    ~Done() { signal = nullptr; }
  } done{_signal};

  // Signals for contracts we do not trade are dropped loudly, so a misconfigured host notices.
  const json::Value* contract_value = signal.find("contract");
  const std::string sym = symbol_text(contract_value);
  if (!is_listed(contract_value, _settings.CONTRACTS)) {
    _log("Ignoring signal for unsubscribed contract: " + sym);
    const std::string reason =
        "Signal dropped: " + sym + " not in CONTRACTS=" + contracts_text(_settings.CONTRACTS);
    _refused(status_kind::CONTRACT_NOT_TRADED);
    _emit(status_message(status_kind::CONTRACT_NOT_TRADED, "[debug] " + reason,
                         contract_value != nullptr && contract_value->is_string() ? sym : ""));
    _journal_refusal(reason);
    return;
  }

  // Halted: nothing is taken, whatever it would do. Before anything that waits or asks.
  if (!_flattening && _gate.mode() == TradingMode::Halted) {
    return _refuse_signal(status_kind::SIGNAL_TRADING_HALTED, sym,
                          "Trading halted (quillon halt); signal for " + sym + " not sent");
  }

  // A login whose accounts do not say which one to trade: the gateway would refuse every order
  // (several accounts and none named) or it would go to an account nobody chose. Before the
  // budget, whose figures may be another account's.
  if (const std::optional<std::string> refusal = _session.account_refusal()) {
    return _refuse_signal(status_kind::SIGNAL_ACCOUNT_UNKNOWN, sym,
                          *refusal + "; signal for " + sym + " not sent");
  }

  // Nothing trades while the margin budget does not carry every enabled contract. One copy of the
  // margins for the gate and the size: an answer of the gateway meanwhile waits for the next.
  // A flatten's close is let through: it only takes risk off.
  const Margins margins = _margins_now();
  const Validation validation = build_validation(_ledger.nlv(), _settings, margins);
  if (!validation.can_trade && !_flattening) {
    _emit(validation_message(validation));
    _status.emit(readiness_kind(validation), validation.summary);
    _refused(readiness_kind(validation));
    _log("Blocking signal for " + sym + ": " + validation.summary);
    _journal_refusal(validation.summary);
    return;
  }

  // Without a connection every request would be refused by the client one by one, after the
  // sweep's full wait, and the host would hear nothing: the signal is refused here instead, with a
  // line of its own for each signal.
  if (!_session.connected_to_gateway()) {
    const std::string refusal = "Not connected to IB Gateway: signal for " + sym + " not sent";
    _log(refusal);
    // Remembered: "running" comes again once the connection takes signals.
    _status.refused(status_kind::SIGNAL_NOT_CONNECTED, refusal, sym);
    _refused(status_kind::SIGNAL_NOT_CONNECTED);
    _journal_refusal(refusal);
    return;
  }

  // The gateway has lost IB: an order sent now may sit in it and never reach IB.
  if (const std::optional<std::string> lost = _session.ib_link_lost_by()) {
    return _refuse_signal(status_kind::SIGNAL_IB_LINK_LOST, sym,
                          link_lost_text(*lost) + ": signal for " + sym + " not sent", true);
  }

  // Account values can come before the positions: until the account download has ended, the
  // position a signal is compared with may not be reported yet.
  if (!_positions.positions_known()) {
    return _refuse_signal(status_kind::SIGNAL_POSITIONS_UNKNOWN, sym,
                          "Positions not known yet (the account download has not ended): "
                          "signal for " +
                              sym + " not sent",
                          true);
  }

  // An order whose error did not say whether it stands counts in flight or not depending on the
  // answer, and so does the position this signal is compared with: the open orders settle it
  // (asked for when the error came; asked again here, and waited for, if not answered yet).
  if (!_positions.unclear(sym).empty()) {
    OpenOrderQuery query = _orders.open_sweep();
    if (!log_refused(_out, -1, _client.reqOpenOrders())) query.not_asked();
    query.wait_for_end(3.0);
    query.close();
    if (const std::vector<long> left = _positions.unclear(sym); !left.empty()) {
      return _refuse_signal(status_kind::SIGNAL_ORDER_UNCLEAR, sym,
                            "Whether " + _positions.describe(left.front()) +
                                " stands after an error of IB is not known yet (no "
                                "open-order list came): signal for " +
                                sym + " not sent");
    }
  }

  // The target position: direction times the size the budget allows, checked against the limits
  // before anything is cancelled or sent.
  const json::Value* position = signal.find("position");
  if (auto refusal = position_refusal(sym, position)) {
    return _refuse_signal(status_kind::TARGET_REFUSED, sym, *refusal);
  }
  TargetCheck check;
  check.sym = sym;
  check.direction = position_direction(position);
  check.margin = margins.of(sym);
  check.size = quillon::contract_qty(_ledger.nlv(), _settings.RISK_PCT, check.margin);
  check.max_position = _settings.MAX_POSITION;
  const PositionBook::Snapshot snapshot = _positions.snapshot(sym);
  const bool position_unknown = snapshot.unknown;
  const std::int64_t reported = snapshot.reported;
  const std::optional<std::int64_t> in_flight = snapshot.in_flight;
  check.nlv = _ledger.nlv();
  // Until the reported position reflects the orders already sent, they count as done: compared
  // with the stale report, a repeated signal would send them again.
  check.current = in_flight.value_or(reported);
  if (in_flight && *in_flight != reported) {
    _log("Position of " + sym + " taken as " + std::to_string(*in_flight) +
         ", the target of orders in flight (reported " + std::to_string(reported) + ")");
  }
  const TargetVerdict verdict = check_target(check);
  if (verdict.refusal) return _refuse_signal(verdict.kind, sym, *verdict.refusal);
  const std::int64_t target_qty = verdict.target;
  const std::int64_t current_qty = check.current;
  if (position_unknown) {
    return _refuse_signal(status_kind::POSITION_NOT_A_NUMBER, sym,
                          "Target " + std::to_string(target_qty) + " for " + sym +
                              " cannot be traded: the gateway's position for " + sym +
                              " is not a number");
  }
  // In range: the limits above bound both.
  const std::int64_t delta = target_qty - current_qty;

  if (delta == 0) {
    _log("No action needed for " + sym + ": target=" + std::to_string(target_qty) +
         " current=" + std::to_string(current_qty));
    return;
  }

  // Reducing (by the person or a limit of the day): only a move toward zero; an entry takes three
  // orders of the day's cap, a change one.
  if (!_flattening) {
    if (auto refusal = _gate.refusal(sym, target_qty, current_qty, current_qty == 0 ? 3 : 1)) {
      return _refuse_signal(status_kind::SIGNAL_TRADING_REDUCING, sym, *refusal);
    }
  }

  // The last bracket's exits protect a position that is about to change: they go first, so that
  // neither can execute against the new position.
  const OrderBook::TakenExits taken = _orders.take_exits(sym);
  const std::optional<std::pair<long, long>> exits = taken.exits;
  const bool orders_known = taken.orders_known;
  if (exits) {
    const auto [stop_id, eod_id] = *exits;
    _log("Cancelling bracket exits for " + sym + ": stop=" + std::to_string(stop_id) +
         " eod=" + std::to_string(eod_id));
    for (long oid : {stop_id, eod_id}) {
      _positions.cancel_requested(oid);
      try {
        log_refused(_out, -1, _client.cancelOrder(oid));
      } catch (const std::exception& e) {
        _log("cancelOrder(" + std::to_string(oid) + ") error: " + e.what());
        // The exit may still be working; only a sweep can find it again.
        _orders.forget_known(sym);
      }
    }
  } else if (current_qty != 0 && !orders_known) {
    // A held position whose exits are not known (they could not be adopted) may still have
    // them working at the gateway, where they would act against the new position. Where every
    // open order of the symbol is known, the exits were cancelled by the bridge itself and the
    // gateway's round trip would only hold back the order.
    const int cancelled = cancel_open_orders_for(sym, 3.0, "position change");
    if (cancelled > 0) {
      _log("Cancelled " + std::to_string(cancelled) + " stale order(s) for " + sym +
           " before position change");
    }
  }

  tws::Contract contract = _make_contract(sym, _clock);
  // A change of a held position trades the month it is held in, which after the roll is no longer
  // the front month: an order in the front month would open a second position there. Only an
  // entry from flat takes the front month.
  if (current_qty != 0 && snapshot.held_month) {
    contract.lastTradeDateOrContractMonth = *snapshot.held_month;
  }
  const Side side = delta > 0 ? Side::Buy : Side::Sell;
  const std::int64_t qty = delta > 0 ? delta : -delta;

  // Only an entry from flat gets a stop and an end-of-day exit; any other change is one market
  // order for the difference.
  if (current_qty == 0) {
    _enter_bracket(sym, signal, contract, side, qty, delta > 0, target_qty);
    return;
  }
  const long oid = _session.next_id();
  tws::Order order = _market_order(side, qty);
  order.orderId = oid;
  _log("Placing " + std::string(side_text(side)) + " " + std::to_string(qty) + " " + sym +
       " @ MKT  (target=" + std::to_string(target_qty) +
       ", current=" + std::to_string(current_qty) + ")  orderId=" + std::to_string(oid));
  _positions.placed({oid, sym, side, qty, OrderKind::Market, BracketRole::Single, 0, order.transmit,
                     contract.lastTradeDateOrContractMonth.substr(0, 6)});
  std::optional<std::string> refused;
  try {
    refused = _place_tracked(reported, target_qty, oid, contract, order);
  } catch (const std::exception& e) {
    // Still a processing error for the intake loop; the host has heard of it by the order's line.
    report_order_lines(
        _out,
        {{status_kind::ORDER_NOT_SENT,
          _positions.describe(oid) + " not sent (placeOrder failed: " + e.what() + ")", sym, oid}});
    throw ReportedFailure(e.what(), status_kind::ORDER_NOT_SENT);
  }
  if (refused) {
    report_order_lines(_out,
                       {{status_kind::ORDER_NOT_SENT,
                         _positions.describe(oid) + " not sent (" + *refused + ")", sym, oid}});
    _failed(status_kind::ORDER_NOT_SENT);
  } else {
    _sent(oid, BracketRole::Single);
  }
}

void Trader::_refuse_signal(const StatusKind& kind, const std::string& sym,
                            const std::string& reason, bool paused) {
  _log("Refusing signal for " + sym + ": " + reason);
  // A refusal while trading pauses is remembered, so that "running" comes again after it.
  if (paused) {
    _status.refused(kind, reason, sym);
  } else {
    _emit(status_message(kind, reason, sym));
  }
  _refused(kind);
  _journal_refusal(reason);
}

void Trader::_journal_refusal(const std::string& reason) {
  if (_journal) {
    journal::RefusalRecord row;
    row.account = _session.account_id();
    row.time = _clock.utc_now();
    row.line = _signal != nullptr ? json::write(*_signal) : std::string();
    row.reason = reason;
    _journal->record_refusal(std::move(row));
  }
}

}  // namespace quillon
