/*
 * Two linked maps hold the record: orders by ID, and for each symbol the IDs sent for it. Sending
 * adds to both; reports of executions, statuses, errors and positions update one side and then run
 * settle, which alone decides whether a symbol's record is dropped. It erases the symbol and its
 * orders together, so an ID listed under a symbol can be looked up in the order map. After a
 * reconnection, begin_check, on_listed and end_check must run in that order.
 */
#include "orders/in_flight.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "orders/order_status.h"

namespace quillon {
void InFlight::on_sent(const std::string& sym, std::int64_t reported, std::int64_t target,
                       long order_id, bool buy, double quantity) {
  auto [it, created] = _symbols.try_emplace(sym);
  Symbol& s = it->second;
  // Later orders keep the first baseline, because settle adds the fills of all of them to it: from
  // 0, buys of 100 and 50 must show 150.
  if (created) s.reported = reported;
  s.target = target;
  s.orders.push_back(order_id);
  Order order;
  order.sym = sym;
  order.sign = buy ? 1.0 : -1.0;
  if (std::isfinite(quantity) && quantity > 0.0) order.quantity = quantity;
  _orders[order_id] = std::move(order);
}

void InFlight::on_exit_sent(const std::string& sym, long order_id, bool buy, bool transmits) {
  const auto it = _symbols.find(sym);
  // An exit is followed only if on_sent has already opened the symbol's record.
  if (it == _symbols.end()) return;
  it->second.orders.push_back(order_id);
  Order order;
  order.sym = sym;
  order.sign = buy ? 1.0 : -1.0;
  order.exit = true;
  order.transmits = transmits;
  _orders[order_id] = std::move(order);
}

std::optional<std::int64_t> InFlight::target(const std::string& sym) const {
  const auto it = _symbols.find(sym);
  if (it == _symbols.end()) return std::nullopt;
  return it->second.target;
}

void InFlight::on_execution(long order_id, double shares, const std::string& exec_id) {
  const auto it = _orders.find(order_id);
  if (it == _orders.end()) return;
  Order& order = it->second;
  // Set before the duplicate check, so even a repeated execution proves that the gateway read the
  // order.
  order.told = true;
  if (!exec_id.empty() && !order.exec_ids.insert(exec_id).second) return;
  if (std::isfinite(shares) && shares > 0.0) order.executed += shares;
  if (order.quantity > 0.0 && order.executed >= order.quantity) order.ended = true;
  settle(order.sym);
}

void InFlight::on_order_status(long order_id, const std::string& status, double filled) {
  const auto it = _orders.find(order_id);
  if (it == _orders.end()) return;
  Order& order = it->second;
  order.told = true;
  if (std::isfinite(filled) && filled > order.filled) order.filled = filled;
  if (order_finished(status) && !order.ended) {
    order.ended = true;
    on_ended(order_id, order);
  }
  settle(order.sym);
}

void InFlight::on_order_dead(long order_id) {
  const auto it = _orders.find(order_id);
  if (it == _orders.end()) return;
  if (!it->second.ended) {
    it->second.ended = true;
    on_ended(order_id, it->second);
  }
  settle(it->second.sym);
}

void InFlight::on_portfolio(const std::string& sym, std::int64_t position) {
  const auto it = _symbols.find(sym);
  if (it == _symbols.end()) return;
  // Kept even while orders are still open: if the last execution is reported after this update,
  // that report's settle finds the position here.
  it->second.portfolio = position;
  settle(sym);
}

void InFlight::on_ended(long order_id, const Order& order) {
  if (!order.exit || !order.transmits || std::max(order.executed, order.filled) > 0.0) return;
  // Only its own chain's entry, sent before it: orders sent since (the market orders of later
  // changes) are transmitted by themselves.
  for (auto& [id, other] : _orders) {
    // The map is sorted by ID, so the walk stops at the exit itself. With entry 15 and
    // transmitting exit 17, 15 ends and a market order 18 is untouched.
    if (id >= order_id) break;
    if (other.sym == order.sym && !other.exit && std::max(other.executed, other.filled) <= 0.0) {
      other.ended = true;
    }
  }
}

void InFlight::begin_check() {
  for (auto& [id, order] : _orders) order.listed = false;
}

void InFlight::on_listed(long order_id) {
  const auto it = _orders.find(order_id);
  if (it == _orders.end()) return;
  it->second.listed = true;
  it->second.told = true;
}

std::vector<long> InFlight::end_check() {
  std::vector<long> lost;
  std::set<std::string> cut;  // symbols with a lost order
  for (auto& [id, order] : _orders) {
    if (order.ended || order.listed) continue;
    order.ended = true;
    if (order.told || std::max(order.executed, order.filled) > 0.0) continue;
    lost.push_back(id);
    cut.insert(order.sym);
  }
  // The held entries of those chains: listed, nothing executed, never to be transmitted.
  for (auto& [id, order] : _orders) {
    if (cut.count(order.sym) > 0 && !order.exit && std::max(order.executed, order.filled) <= 0.0) {
      order.ended = true;
    }
  }
  // Names are collected first because settle erases from the map being walked.
  std::set<std::string> symbols;
  for (const auto& [id, order] : _orders) symbols.insert(order.sym);
  for (const auto& sym : symbols) settle(sym);
  return lost;
}

void InFlight::settle(const std::string& sym) {
  const auto it = _symbols.find(sym);
  if (it == _symbols.end()) return;
  const Symbol& s = it->second;
  bool executed = false;
  double moved = 0.0;
  for (long id : s.orders) {
    const Order& o = _orders.at(id);
    if (!o.exit && !o.ended) return;
    const double qty = std::max(o.executed, o.filled);
    executed = executed || qty > 0.0;
    moved += o.sign * qty;
  }
  // Reported 100 and a sell of 200 filled expect -100, so an update still showing 100 does not
  // match.
  const bool reflected =
      s.portfolio && static_cast<double>(*s.portfolio) == static_cast<double>(s.reported) + moved;
  if (executed && !reflected) return;
  // From here `sym` must not be read: callers pass the name stored inside an order that this loop
  // erases.
  for (long id : s.orders) _orders.erase(id);
  _symbols.erase(it);
}

}  // namespace quillon
