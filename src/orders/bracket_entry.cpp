// The fresh entry from flat: stale-order sweep, anchor price, ATR stop snapped to the tick grid,
// the strategy's close time, three consecutive order IDs, one OCA group, then entry, stop exit and
// end-of-day exit sent as one chain (transmit false, false, true). Main thread, from place_signal.
// `_lock` is held only to read the last price and to record the exits.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "broker/quillon_app.h"
#include "config/instruments.h"
#include "orders/order_templates.h"
#include "orders/signal_fields.h"
#include "orders/sizing.h"

namespace quillon {
namespace {

// The close time of the signal's strategy as found in the table (any JSON value; the end-of-day
// builder rejects what is not "HH:MM:SS"), else DEFAULT_CLOSE_ET.
json::Value close_time_for(const json::Value* strategy, const CloseTimeTable& table) {
  if (strategy != nullptr && (strategy->is_array() || strategy->is_object())) {
    throw std::invalid_argument("'strategy' must not be an array or an object");
  }
  // A number, a boolean or null matches no strategy id.
  if (strategy == nullptr || strategy->is_string()) {
    const std::string id = strategy == nullptr ? std::string() : strategy->as_string();
    for (const auto& [key, value] : table) {
      if (key == id) return value;
    }
  }
  return json::Value(DEFAULT_CLOSE_ET);
}

}  // namespace

void QuillonApp::_enter_bracket(const std::string& sym, const json::Value& signal,
                                const tws::Contract& contract, const std::string& side,
                                std::int64_t qty, bool long_entry, std::int64_t target_qty) {
  // 1. Sweep the symbol's open orders.
  const int cancelled = _cancel_open_orders_for(sym);
  if (cancelled > 0) {
    _log("Cancelled " + std::to_string(cancelled) + " stale order(s) for " + sym +
         " before new entry");
  }

  // 2. Exit side.
  const std::string exit_side = long_entry ? "SELL" : "BUY";

  // 3. Anchor: the feed's last price, else the signal's "price" when it counts as set.
  std::optional<double> feed_price;
  {
    std::lock_guard guard(_lock);
    auto it = _last_prices.find(sym);
    if (it != _last_prices.end() && it->second != 0.0) feed_price = it->second;
  }
  double last_price = 0.0;
  if (feed_price) {
    last_price = *feed_price;
  } else if (const json::Value* price = signal.find("price"); counts_as_set(price)) {
    last_price = signal_real(*price, "price");
  }

  // 4. No usable price.
  if (last_price <= 0.0) {
    _log("No price available for " + sym +
         " \u2014 bracket order aborted. Ensure the signal carries a 'price' field.");
    return;
  }

  // 5. ATR: the signal's positive "atr20", else the table's fallback, else 100.0.
  double atr = atr20_fallback(sym).value_or(100.0);
  if (const json::Value* atr20 = signal.find("atr20"); counts_as_set(atr20)) {
    const double given = signal_real(*atr20, "atr20");
    if (given > 0.0) atr = given;
  }

  // 6. Stop multiplier.
  const json::Value* unit = signal.find("unit");
  const double stop_mult = unit != nullptr && unit->is_string() && unit->as_string() == "8b_event"
                               ? STOP_MULT_EVENT
                               : STOP_MULT_NORMAL;

  // 7. Stop price on the tick grid; one that could never trigger fails the entry here, before an
  // order ID is taken.
  const double stop_price = bracket_stop_price(last_price, atr, stop_mult, long_entry);

  // 8. Close time.
  const json::Value close_time =
      close_time_for(signal.find("strategy"), _settings.STRATEGY_CLOSE_ET);

  // 9. Three order IDs, taken together so that the chain gets all three or none, 10. the OCA group.
  const long entry_id = _next_ids(3);
  const long stop_id = entry_id + 1;
  const long eod_id = entry_id + 2;
  const std::string oca_group = "aq_" + sym + "_" + std::to_string(entry_id);

  // 11. The three orders; the end-of-day builder fails on a malformed close time.
  tws::Order entry = _market_order(side, qty);
  entry.transmit = false;
  entry.orderId = entry_id;
  tws::Order stop = _stop_order(exit_side, qty, stop_price, entry_id, oca_group);
  stop.orderId = stop_id;
  tws::Order eod = _eod_market_order(exit_side, qty, entry_id, oca_group, close_time, _clock);
  eod.orderId = eod_id;

  // 12. Record the exits for the next change of position.
  {
    std::lock_guard guard(_lock);
    _bracket_exits[sym] = {stop_id, eod_id};
  }

  // 13. Log, 14. send the chain.
  std::string stop_text;
  json::append_real(stop_text, stop_price);
  _log("Bracket entry " + side + " " + std::to_string(qty) + " " + sym +
       " @ MKT  stop=" + stop_text + " eod_close=" + close_time.as_string() + " oca=" + oca_group +
       "  ids=(" + std::to_string(entry_id) + "," + std::to_string(stop_id) + "," +
       std::to_string(eod_id) + ")");
  // Entered from flat: unless orders are in flight already, the reported position is 0.
  _place_tracked(sym, 0, target_qty, entry_id, contract, entry);
  _place_tracked(sym, std::nullopt, target_qty, stop_id, contract, stop);
  _place_tracked(sym, std::nullopt, target_qty, eod_id, contract, eod);
}

}  // namespace quillon
