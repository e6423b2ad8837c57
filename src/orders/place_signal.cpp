// place_signal: one signal from the host becomes orders. Contract filter, readiness gate,
// connection check, position targeting, cancelling the recorded bracket exits, then either one
// market order for the difference or the bracket entry from flat. Main thread only, one signal at a
// time. Lock discipline: `_lock` is held only to copy the NLV or the position and to take out the
// bracket-exit entry; never across a request, a log or output line, or a call that takes it.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "account/validation.h"
#include "broker/messages.h"
#include "broker/quillon_app.h"
#include "config/contract.h"
#include "config/instruments.h"
#include "orders/order_templates.h"
#include "orders/signal_fields.h"
#include "orders/sizing.h"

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

std::int64_t checked_mul(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) throw std::overflow_error("target position is too large");
  return r;
}

std::int64_t checked_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_sub_overflow(a, b, &r) || r == INT64_MIN) {
    throw std::overflow_error("position change is too large");
  }
  return r;
}

}  // namespace

std::int64_t QuillonApp::_contract_qty(std::string_view sym) {
  const double margin = initial_margin(sym);
  double nlv = 0.0;
  {
    std::lock_guard guard(_lock);
    nlv = _account_nlv;
  }
  return contract_qty(nlv, _settings.RISK_PCT, margin);
}

void QuillonApp::place_signal(const json::Value& signal) {
  if (!signal.is_object()) throw std::invalid_argument("signal is not a JSON object");

  // 1. Contract filter.
  const json::Value* contract_value = signal.find("contract");
  const std::string sym = symbol_text(contract_value);
  if (!is_listed(contract_value, _settings.CONTRACTS)) {
    _log("Ignoring signal for unsubscribed contract: " + sym);
    _emit(status_message("blocked", "[debug] Signal dropped: " + sym + " not in CONTRACTS=" +
                                        contracts_text(_settings.CONTRACTS)));
    return;
  }

  // 2. Readiness gate.
  const Validation validation = _build_validation();
  if (!validation.can_trade) {
    _emit_validation(validation);
    _emit_status("blocked", validation.summary);
    _log("Blocking signal for " + sym + ": " + validation.summary);
    return;
  }

  // Without a connection every request would be refused by the client one by one, after the
  // sweep's full wait, and the host would hear nothing: the signal is refused here instead, with a
  // line of its own for each signal.
  if (!connected_to_gateway()) {
    const std::string refusal = "Not connected to IB Gateway: signal for " + sym + " not sent";
    _log(refusal);
    _emit(status_message("blocked", refusal));
    return;
  }

  // 3. Position targeting.
  const std::int64_t direction = position_direction(signal.find("position"));
  const std::int64_t n = _contract_qty(sym);
  const std::int64_t target_qty = checked_mul(direction, n);
  std::int64_t current_qty = 0;
  {
    std::lock_guard guard(_lock);
    auto it = _open_positions.find(sym);
    if (it != _open_positions.end()) current_qty = it->second;
  }
  const std::int64_t delta = checked_sub(target_qty, current_qty);

  // 4. Cancel the exits recorded for the last bracket.
  if (delta != 0) {
    std::optional<std::pair<long, long>> exits;
    {
      std::lock_guard guard(_lock);
      auto it = _bracket_exits.find(sym);
      if (it != _bracket_exits.end()) {
        exits = it->second;
        _bracket_exits.erase(it);
      }
    }
    if (exits) {
      const auto [stop_id, eod_id] = *exits;
      _log("Cancelling bracket exits for " + sym + ": stop=" + std::to_string(stop_id) +
           " eod=" + std::to_string(eod_id));
      for (long oid : {stop_id, eod_id}) {
        _order_cancel_requested(oid);
        try {
          cancelOrder(oid);
        } catch (const std::exception& e) {
          _log("cancelOrder(" + std::to_string(oid) + ") error: " + e.what());
        }
      }
    } else if (current_qty != 0) {
      // A held position whose exits are not known (they could not be adopted) may still have
      // them working at the gateway, where they would act against the new position.
      const int cancelled = _cancel_open_orders_for(sym, 3.0, "position change");
      if (cancelled > 0) {
        _log("Cancelled " + std::to_string(cancelled) + " stale order(s) for " + sym +
             " before position change");
      }
    }
  }

  // 5. Nothing to change.
  if (delta == 0) {
    _log("No action needed for " + sym + ": target=" + std::to_string(target_qty) +
         " current=" + std::to_string(current_qty));
    return;
  }

  // 6. Order parameters.
  const tws::Contract contract = _make_contract(sym, _clock);
  const std::string side = delta > 0 ? "BUY" : "SELL";
  const std::int64_t qty = delta > 0 ? delta : -delta;

  // 7. Dispatch: a bracket from flat, else one market order for the difference.
  if (current_qty == 0) {
    _enter_bracket(sym, signal, contract, side, qty, delta > 0);
    return;
  }
  const long oid = _next_id();
  tws::Order order = _market_order(side, qty);
  order.orderId = oid;
  _log("Placing " + side + " " + std::to_string(qty) + " " + sym +
       " @ MKT  (target=" + std::to_string(target_qty) +
       ", current=" + std::to_string(current_qty) + ")  orderId=" + std::to_string(oid));
  _order_placed({oid, side, qty, sym, "MKT", OrderRole::Single, 0});
  std::optional<std::string> not_sent;
  try {
    not_sent = _send_order(oid, contract, order);
  } catch (const std::exception& e) {
    // Still a processing error for the intake loop; the host hears of the order first.
    _report_order_lines({_describe_order(oid) + " not sent (placeOrder failed: " + e.what() + ")"});
    throw;
  }
  if (not_sent) _report_order_lines({_describe_order(oid) + " not sent (" + *not_sent + ")"});
}

}  // namespace quillon
