#include "orders/in_flight.h"

#include <algorithm>
#include <cmath>

namespace quillon {
namespace {

// The most that reports have said has executed of an order.
double known_executed(double executed, double filled) {
  return std::max(executed, filled);
}

bool ends_order(const std::string& status) {
  return status == "Filled" || status == "Cancelled" || status == "ApiCancelled" ||
         status == "Inactive";
}

}  // namespace

bool order_error_ends_order(int code) {
  switch (code) {
    case 103:  // duplicate order ID
    case 200:  // no security definition
    case 201:  // order rejected
    case 202:  // order cancelled
    case 203:  // security not available or allowed for the account
    case 321:  // error validating request
    case 504:  // not connected: the request never went out
      return true;
    default:
      return false;
  }
}

void InFlight::on_sent(const std::string& sym, std::int64_t target, long order_id) {
  Symbol& s = symbols_[sym];
  s.target = target;
  s.orders.push_back(order_id);
  orders_[order_id] = Order{sym};
}

std::optional<std::int64_t> InFlight::target(const std::string& sym) const {
  const auto it = symbols_.find(sym);
  if (it == symbols_.end()) return std::nullopt;
  return it->second.target;
}

void InFlight::note_progress(Order& order, double known_before) {
  if (!(known_executed(order.executed, order.filled) > known_before)) return;
  Symbol& s = symbols_[order.sym];
  s.executed = true;
  s.portfolio_since_execution = false;
}

void InFlight::on_execution(long order_id, double shares) {
  const auto it = orders_.find(order_id);
  if (it == orders_.end()) return;
  Order& order = it->second;
  const double before = known_executed(order.executed, order.filled);
  if (std::isfinite(shares) && shares > 0.0) order.executed += shares;
  note_progress(order, before);
  settle(order.sym);
}

void InFlight::on_order_status(long order_id, const std::string& status, double filled) {
  const auto it = orders_.find(order_id);
  if (it == orders_.end()) return;
  Order& order = it->second;
  const double before = known_executed(order.executed, order.filled);
  if (std::isfinite(filled) && filled > order.filled) order.filled = filled;
  note_progress(order, before);
  if (ends_order(status)) order.ended = true;
  settle(order.sym);
}

void InFlight::on_order_dead(long order_id) {
  const auto it = orders_.find(order_id);
  if (it == orders_.end()) return;
  it->second.ended = true;
  settle(it->second.sym);
}

void InFlight::on_portfolio(const std::string& sym, std::int64_t position) {
  const auto it = symbols_.find(sym);
  if (it == symbols_.end()) return;
  if (position == it->second.target) return drop(sym);
  it->second.portfolio_since_execution = true;
  settle(sym);
}

void InFlight::settle(const std::string& sym) {
  const auto it = symbols_.find(sym);
  if (it == symbols_.end()) return;
  const Symbol& s = it->second;
  for (long id : s.orders) {
    if (!orders_.at(id).ended) return;
  }
  if (s.executed && !s.portfolio_since_execution) return;
  drop(sym);
}

void InFlight::drop(const std::string& sym) {
  const auto it = symbols_.find(sym);
  if (it == symbols_.end()) return;
  for (long id : it->second.orders) orders_.erase(id);
  symbols_.erase(it);
}

}  // namespace quillon
