// The trader's part of protected changes (orders/protected_change.h): the terms fixed when a
// change's signal is handled (main thread, before anything is cancelled or sent), and the exits
// sent once the change order's reports say what it left (reader thread, straight from the
// execution or status report: two placeOrder calls, no wait). No lock is held here: the
// protection book, the position book and the order book each take their own for one step.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "account/fill_line.h"
#include "config/instruments.h"
#include "host/messages.h"
#include "host/status_kinds.h"
#include "orders/order_templates.h"
#include "orders/signal_fields.h"
#include "orders/sizing.h"
#include "orders/stop_reference.h"
#include "orders/trader.h"

namespace quillon {
namespace {

// The close time of the signal's strategy, by the bracket's rule: a text entry of the table, else
// DEFAULT_CLOSE_ET; an array or an object is a processing error.
json::Value strategy_close(const json::Value* strategy, const CloseTimeTable& table) {
  if (strategy != nullptr && (strategy->is_array() || strategy->is_object())) {
    throw std::invalid_argument("'strategy' must not be an array or an object");
  }
  if (strategy == nullptr || strategy->is_string()) {
    const std::string id = strategy == nullptr ? std::string() : strategy->as_string();
    for (const auto& [key, value] : table) {
      if (key == id) return value;
    }
  }
  return json::Value(DEFAULT_CLOSE_ET);
}

std::string real_text(double value) {
  std::string text;
  json::append_real(text, value);
  return text;
}

}  // namespace

std::optional<ChangeProtection> Trader::_protection_terms(const std::string& sym,
                                                          const json::Value& signal,
                                                          const tws::Contract& contract,
                                                          std::int64_t current_qty,
                                                          std::int64_t target_qty) {
  if (!_settings.PROTECT_CHANGES || target_qty == 0) return std::nullopt;
  ChangeProtection terms;
  terms.symbol = sym;
  terms.contract = contract;
  terms.before = current_qty;
  terms.change_side = target_qty > current_qty ? Side::Buy : Side::Sell;
  terms.change_qty = target_qty > current_qty ? target_qty - current_qty : current_qty - target_qty;
  // The ATR and the multiplier by the bracket's rules.
  terms.atr = atr20_fallback(sym).value_or(100.0);
  if (const json::Value* atr20 = signal.find("atr20"); counts_as_set(atr20)) {
    const double given = signal_real(*atr20, "atr20");
    if (given > 0.0) terms.atr = given;
  }
  const json::Value* unit = signal.find("unit");
  terms.stop_mult = unit != nullptr && unit->is_string() && unit->as_string() == "8b_event"
                        ? STOP_MULT_EVENT
                        : STOP_MULT_NORMAL;
  // The stop is measured from the fill, which is not known yet; a distance no stop can carry is
  // refused now, from the price known, before the old exits are cancelled.
  const std::string month = contract.lastTradeDateOrContractMonth.substr(0, 6);
  double anchor = 0.0;
  if (const auto seen = _price_feed.last_seen(sym, month); seen && seen->price > 0.0) {
    anchor = seen->price;
  } else if (const json::Value* price = signal.find("price"); counts_as_set(price)) {
    anchor = signal_real(*price, "price");
  }
  if (anchor > 0.0) bracket_stop_price(anchor, terms.atr, terms.stop_mult, target_qty > 0);
  // Built now, so that a malformed close fails the signal before anything is sent; side,
  // quantity and IDs are set once the fill is known.
  const json::Value close_time =
      strategy_close(signal.find("strategy"), _settings.STRATEGY_CLOSE_ET);
  terms.eod = _eod_market_order(target_qty > 0 ? Side::Sell : Side::Buy, 1, 0, std::string(),
                                close_time, _clock, _session_close(sym, close_time));
  terms.close_text = close_time.as_string();
  return terms;
}

void Trader::on_change_execution(long id, double shares, double price, const std::string& exec_id) {
  if (auto due = _protections.on_execution(id, shares, price, exec_id)) _protect(*due);
}

void Trader::on_change_status(long id, OrderStatus status, double filled, double avg_price) {
  if (auto due = _protections.on_status(id, status, filled, avg_price)) _protect(*due);
}

void Trader::on_change_error(long id) {
  if (const auto end = _positions.end_of(id)) on_change_status(id, end->first, end->second, 0.0);
}

void Trader::_protect(const ProtectionDue& due) {
  const ChangeProtection& t = due.terms;
  const std::string& sym = t.symbol;
  // A change waiting for these exits goes on once they are sent (or not).
  struct Placed {
    ProtectedChanges& book;
    const std::string& sym;
    ~Placed() { book.placed(sym); }
  } placed{_protections, sym};

  // Flat has nothing to protect.
  if (due.position == 0) return;
  const std::string held = sym + " position " + std::to_string(due.position);
  if (due.filled <= 0.0) {
    report_order_lines(_out, {{status_kind::NO_WORKING_STOP,
                               held + " has no working stop (order " + std::to_string(t.change_id) +
                                   " ended without a fill; the exits before it were cancelled)",
                               sym, t.change_id}});
    return;
  }
  const bool long_position = due.position > 0;
  const Side exit_side = long_position ? Side::Sell : Side::Buy;
  const std::int64_t qty = long_position ? due.position : -due.position;
  double stop_price = 0.0;
  try {
    stop_price = bracket_stop_price(due.fill_price, t.atr, t.stop_mult, long_position);
  } catch (const std::exception& e) {
    report_order_lines(_out, {{status_kind::NO_WORKING_STOP,
                               held + " has no working stop (its stop from the fill at " +
                                   real_text(due.fill_price) + " cannot be set: " + e.what() + ")",
                               sym, t.change_id}});
    return;
  }
  const std::string oca = protected_oca_group(sym, t.change_id);
  tws::Order stop = _stop_order(exit_side, qty, stop_price, 0, oca);
  // Not a chain: each exit goes live by itself.
  stop.transmit = true;
  stop.orderId = t.stop_id;
  tws::Order eod = t.eod;
  eod.action = std::string(side_text(exit_side));
  eod.totalQuantity = static_cast<double>(qty);
  eod.ocaGroup = oca;
  eod.orderId = t.eod_id;
  const std::string month = t.contract.lastTradeDateOrContractMonth.substr(0, 6);
  _positions.placed({t.stop_id, sym, exit_side, qty, OrderKind::Stop, BracketRole::Stop,
                     t.change_id, true, month, stop_price});
  _positions.placed({t.eod_id, sym, exit_side, qty, OrderKind::Market, BracketRole::EndOfDay,
                     t.change_id, true, month});
  // The next change of position cancels them, as it does a bracket's.
  _orders.record_exits(sym, t.stop_id, t.eod_id);
  _log("Protecting " + held + " after order " + std::to_string(t.change_id) + " filled at " +
       real_text(due.fill_price) + ": " + std::string(side_text(exit_side)) + " " +
       std::to_string(qty) + " stop=" + real_text(stop_price) + " eod_close=" + t.close_text +
       " oca=" + oca + "  ids=(" + std::to_string(t.stop_id) + "," + std::to_string(t.eod_id) +
       ")");
  // The stop first: it is the protection; the end-of-day exit only closes the day.
  for (const long id : {t.stop_id, t.eod_id}) {
    const tws::Order& order = id == t.stop_id ? stop : eod;
    std::string why;
    try {
      if (auto refused = _place_tracked(std::nullopt, due.position, id, t.contract, order)) {
        why = *refused;
      }
    } catch (const std::exception& e) {
      why = std::string("placeOrder failed: ") + e.what();
    }
    if (why.empty()) continue;
    std::vector<StatusLine> lines{{status_kind::ORDER_NOT_SENT,
                                   _positions.describe(id) + " not sent (" + why + ")", sym, id}};
    if (id == t.stop_id) {
      lines.push_back(
          {status_kind::NO_WORKING_STOP,
           held + " has no working stop (stop " + std::to_string(id) + " not sent: " + why + ")",
           sym, id});
    }
    report_order_lines(_out, lines);
  }
}

}  // namespace quillon
