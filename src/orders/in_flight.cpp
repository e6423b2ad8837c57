#include "orders/in_flight.h"

#include <algorithm>
#include <cmath>

#include "orders/order_status.h"

namespace quillon {
namespace {}  // namespace

void InFlight::on_sent(const std::string& sym, std::int64_t reported, std::int64_t target,
                       long order_id, bool buy) {
  auto [it, created] = _symbols.try_emplace(sym);
  Symbol& s = it->second;
  if (created) s.reported = reported;
  s.target = target;
  s.orders.push_back(order_id);
  _orders[order_id] = Order{sym, buy ? 1.0 : -1.0};
}

void InFlight::on_exit_sent(const std::string& sym, long order_id, bool buy) {
  const auto it = _symbols.find(sym);
  if (it == _symbols.end()) return;
  it->second.orders.push_back(order_id);
  _orders[order_id] = Order{sym, buy ? 1.0 : -1.0, true};
}

std::optional<std::int64_t> InFlight::target(const std::string& sym) const {
  const auto it = _symbols.find(sym);
  if (it == _symbols.end()) return std::nullopt;
  return it->second.target;
}

void InFlight::on_execution(long order_id, double shares) {
  const auto it = _orders.find(order_id);
  if (it == _orders.end()) return;
  if (std::isfinite(shares) && shares > 0.0) it->second.executed += shares;
  settle(it->second.sym);
}

void InFlight::on_order_status(long order_id, const std::string& status, double filled) {
  const auto it = _orders.find(order_id);
  if (it == _orders.end()) return;
  Order& order = it->second;
  if (std::isfinite(filled) && filled > order.filled) order.filled = filled;
  if (order_finished(status)) order.ended = true;
  settle(order.sym);
}

void InFlight::on_order_dead(long order_id) {
  const auto it = _orders.find(order_id);
  if (it == _orders.end()) return;
  it->second.ended = true;
  settle(it->second.sym);
}

void InFlight::on_portfolio(const std::string& sym, std::int64_t position) {
  const auto it = _symbols.find(sym);
  if (it == _symbols.end()) return;
  it->second.portfolio = position;
  settle(sym);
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
  const bool reflected =
      s.portfolio && static_cast<double>(*s.portfolio) == static_cast<double>(s.reported) + moved;
  if (executed && !reflected) return;
  for (long id : s.orders) _orders.erase(id);
  _symbols.erase(it);
}

}  // namespace quillon
