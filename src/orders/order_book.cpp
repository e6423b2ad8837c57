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

void OrderBook::forget_known(const std::string& sym) {
  std::lock_guard guard(_lock);
  _orders_known.erase(sym);
}

void OrderBook::_take_turn(std::unique_lock<std::mutex>& guard) {
  _turn_free.wait(guard, [this] { return !_query_open; });
  _query_open = true;
  _query_connection = _connection;
  _query_event.clear();
}

void OrderBook::_give_turn() {
  // The list's end is still to come on this connection: it must not end the next query.
  if (!_query_event.is_set() && _query_connection == _connection) ++_ends_owed;
  _query_open = false;
  _turn_free.notify_one();
}

void OrderBook::open_sweep(const std::string& sym) {
  std::unique_lock guard(_lock);
  _take_turn(guard);
  _cancel_query_sym = sym;
  _cancel_query_ids.clear();
}

bool OrderBook::wait_sweep(double timeout) {
  return _query_event.wait_for_seconds(timeout);
}

std::vector<long> OrderBook::close_sweep() {
  std::vector<long> ids;
  std::lock_guard guard(_lock);
  if (!_cancel_query_sym) return ids;
  ids.swap(_cancel_query_ids);
  _cancel_query_sym.reset();
  _give_turn();
  return ids;
}

void OrderBook::mark_known(const std::string& sym) {
  std::lock_guard guard(_lock);
  _orders_known[sym] = ++_stamp;
}

void OrderBook::open_adoption() {
  std::unique_lock guard(_lock);
  _take_turn(guard);
  _adoption_open = true;
  _adoption_orders.clear();
  _adoption_others.clear();
  _adoption_since = _stamp;
}

bool OrderBook::wait_adoption(double timeout) {
  return _query_event.wait_for_seconds(timeout);
}

std::vector<LiveOrder> OrderBook::close_adoption(std::vector<LiveOrder>* others) {
  std::vector<LiveOrder> open_orders;
  std::lock_guard guard(_lock);
  if (!_adoption_open) return open_orders;
  for (auto& [id, order] : _adoption_orders) open_orders.push_back(std::move(order));
  if (others != nullptr) {
    for (auto& [id, order] : _adoption_others) others->push_back(std::move(order));
  }
  _adoption_orders.clear();
  _adoption_others.clear();
  _adoption_open = false;
  _give_turn();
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
  std::lock_guard guard(_lock);
  // An order still in flight is not stale: the new entry was computed from the position it is
  // to reach, so cancelling it would leave the entry on top of the old position.
  if (_cancel_query_sym && contract.symbol == *_cancel_query_sym && !order_finished(state.status) &&
      !in_flight) {
    _cancel_query_ids.push_back(order_id);
  }
  if (_adoption_open) {
    // The latest report of an order wins; one that is done no longer protects anything.
    auto& slot = order.clientId == _client_id ? _adoption_orders : _adoption_others;
    if (!order_finished(state.status)) {
      slot[order_id] =
          LiveOrder{order_id,       contract.symbol, order.orderType,     order.ocaGroup,
                    order.parentId, order.action,    order.totalQuantity, order.clientId};
    } else {
      slot.erase(order_id);
    }
  }
}

void OrderBook::on_open_order_end() {
  std::lock_guard guard(_lock);
  // The end of a list whose query gave up waiting.
  if (_ends_owed > 0) {
    --_ends_owed;
    return;
  }
  if (_query_open) _query_event.set();
}

void OrderBook::on_connection_closed() {
  std::lock_guard guard(_lock);
  ++_connection;
  _ends_owed = 0;
}

}  // namespace quillon
