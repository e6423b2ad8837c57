#include "orders/position_book.h"

namespace quillon {

std::int64_t PositionBook::_reported(const std::string& sym) const {
  std::int64_t sum = 0;
  const auto it = _open_positions.find(sym);
  if (it != _open_positions.end()) {
    for (const auto& [month, position] : it->second) sum += position;
  }
  return sum;
}

PositionBook::Snapshot PositionBook::snapshot(const std::string& sym) const {
  Snapshot snapshot;
  std::lock_guard guard(_lock);
  snapshot.reported = _reported(sym);
  if (const auto it = _open_positions.find(sym); it != _open_positions.end()) {
    // Months in ascending order: the first held is the one that expires first.
    for (const auto& [month, position] : it->second) {
      if (position != 0 && !month.empty()) {
        snapshot.held_month = month;
        break;
      }
    }
  }
  snapshot.unknown = _unknown_positions.count(sym) > 0;
  snapshot.in_flight = _in_flight.target(sym);
  return snapshot;
}

void PositionBook::mark_unknown(const std::string& sym) {
  std::lock_guard guard(_lock);
  _unknown_positions.insert(sym);
}

bool PositionBook::settle(const std::string& sym, std::int64_t position, const std::string& month) {
  std::lock_guard guard(_lock);
  _open_positions[sym][month] = position;
  const bool usable_again = _unknown_positions.erase(sym) > 0;
  _in_flight.on_portfolio(sym, _reported(sym));
  return usable_again;
}

std::vector<std::pair<std::string, std::int64_t>> PositionBook::positions() const {
  std::lock_guard guard(_lock);
  std::vector<std::pair<std::string, std::int64_t>> positions;
  for (const auto& [sym, months] : _open_positions) positions.emplace_back(sym, _reported(sym));
  return positions;
}

void PositionBook::on_sent(const std::string& sym, std::int64_t reported, std::int64_t target,
                           long order_id, bool buy) {
  std::lock_guard guard(_lock);
  _in_flight.on_sent(sym, reported, target, order_id, buy);
}

void PositionBook::on_exit_sent(const std::string& sym, long order_id, bool buy) {
  std::lock_guard guard(_lock);
  _in_flight.on_exit_sent(sym, order_id, buy);
}

void PositionBook::on_execution(long order_id, double shares) {
  std::lock_guard guard(_lock);
  _in_flight.on_execution(order_id, shares);
}

void PositionBook::on_order_status(long order_id, const std::string& status, double filled) {
  std::lock_guard guard(_lock);
  _in_flight.on_order_status(order_id, status, filled);
}

void PositionBook::on_order_dead(long order_id) {
  std::lock_guard guard(_lock);
  _in_flight.on_order_dead(order_id);
}

void PositionBook::on_orders_dead(std::span<const long> order_ids) {
  std::lock_guard guard(_lock);
  for (long id : order_ids) _in_flight.on_order_dead(id);
}

bool PositionBook::tracks(long order_id) const {
  std::lock_guard guard(_lock);
  return _in_flight.tracks(order_id);
}

}  // namespace quillon
