#include "orders/order_book.h"

#include "orders/order_status.h"

namespace quillon {
void OrderBook::record_exits(const std::string& sym, long stop_id, long eod_id) {
  std::lock_guard guard(_lock);
  _bracket_exits[sym] = {{stop_id, eod_id}, ++_stamp};
}

std::optional<std::pair<long, long>> OrderBook::recorded_exits(const std::string& sym) const {
  std::lock_guard guard(_lock);
  const auto it = _bracket_exits.find(sym);
  if (it == _bracket_exits.end()) return std::nullopt;
  return it->second.ids;
}

OrderBook::TakenExits OrderBook::take_exits(const std::string& sym) {
  TakenExits taken;
  std::lock_guard guard(_lock);
  auto it = _bracket_exits.find(sym);
  if (it != _bracket_exits.end()) {
    taken.exits = it->second.ids;
    _bracket_exits.erase(it);
  }
  taken.orders_known = _orders_known.count(sym) > 0;
  return taken;
}

void OrderBook::forget_exits(const std::string& sym, long stop_id, long eod_id) {
  std::lock_guard guard(_lock);
  const auto it = _bracket_exits.find(sym);
  if (it == _bracket_exits.end()) return;
  const auto [stop, eod] = it->second.ids;
  if ((stop_id != 0 && stop == stop_id) || (eod_id != 0 && eod == eod_id)) _bracket_exits.erase(it);
}

void OrderBook::forget_known(const std::string& sym) {
  std::lock_guard guard(_lock);
  _orders_known.erase(sym);
}

OpenOrderQuery OrderBook::open_sweep() {
  return _queries.open();
}

void OrderBook::mark_known(const std::string& sym) {
  std::lock_guard guard(_lock);
  _orders_known[sym] = ++_stamp;
}

OpenOrderQuery OrderBook::open_adoption() {
  OpenOrderQuery query = _queries.open();
  // Once the turn is ours and before the list is asked for.
  std::lock_guard guard(_lock);
  _adoption_since = _stamp;
  return query;
}

std::vector<LiveOrder> OrderBook::live_orders(const std::vector<ReportedOrder>& reported,
                                              std::vector<LiveOrder>* others) const {
  // `_client_id` is constant: no lock.
  std::map<long, LiveOrder> ours;
  std::map<long, LiveOrder> theirs;
  for (const ReportedOrder& r : reported) {
    // The latest report of an order wins; one that is done no longer protects anything.
    auto& slot = r.order.client_id == _client_id ? ours : theirs;
    if (!order_finished(r.status)) {
      slot[r.order.order_id] = r.order;
    } else {
      slot.erase(r.order.order_id);
    }
  }
  std::vector<LiveOrder> open_orders;
  for (auto& [id, order] : ours) open_orders.push_back(std::move(order));
  if (others != nullptr) {
    for (auto& [id, order] : theirs) others->push_back(std::move(order));
  }
  return open_orders;
}

void OrderBook::adopt(const ExitFinding& finding, bool whole,
                      const std::vector<std::string>& contracts) {
  std::lock_guard guard(_lock);
  // What was recorded since the list was asked for is newer than the list: a bracket entered
  // meanwhile keeps its exits, a symbol swept meanwhile stays known.
  std::erase_if(_bracket_exits,
                [&](const auto& entry) { return entry.second.stamp <= _adoption_since; });
  for (const auto& [sym, exits] : finding.adopted) {
    auto it = _bracket_exits.find(sym);
    if (it == _bracket_exits.end()) _bracket_exits[sym] = {{exits.stop_id, exits.eod_id}, 0};
  }
  // A list cut short may hide any symbol's orders: then every symbol is swept before its next
  // change, until a sweep of its own has seen a whole list.
  std::erase_if(_orders_known, [&](const auto& entry) { return entry.second <= _adoption_since; });
  if (whole) {
    for (const auto& sym : contracts) {
      if (finding.unaccounted.count(sym) == 0) _orders_known.emplace(sym, 0);
    }
  }
}

void OrderBook::on_open_order(long order_id, const tws::Contract& contract, const tws::Order& order,
                              const tws::OrderState& state, bool in_flight) {
  _queries.on_open_order(order_id, contract, order, state, in_flight);
}

void OrderBook::on_open_order_end() {
  _queries.on_open_order_end();
}

void OrderBook::on_connection_closed() {
  _queries.on_connection_closed();
}

std::vector<long> stale_orders(const std::vector<ReportedOrder>& reported, const std::string& sym) {
  std::vector<long> ids;
  for (const ReportedOrder& r : reported) {
    // An order still in flight is not stale: the new entry was computed from the position it is
    // to reach, so cancelling it would leave the entry on top of the old position.
    if (r.order.symbol == sym && !order_finished(r.status) && !r.in_flight) {
      ids.push_back(r.order.order_id);
    }
  }
  return ids;
}

}  // namespace quillon
