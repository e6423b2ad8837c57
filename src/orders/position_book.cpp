/*
 * Keeps the reported positions and the orders in flight consistent with each other under one
 * mutex. A portfolio update stores one month's position and hands the symbol's new sum to the
 * in-flight record, and a snapshot reads both together. The download's end zeroes the held months
 * that were not settled, which works only if forget_download cleared the settled set when the old
 * connection went. A reconnection check is armed first and then completed by whichever of its two
 * lists ends last.
 */
#include "orders/position_book.h"

namespace quillon {

// Takes no lock: the callers already hold `_lock`, which is not recursive. Long 2 in one month and
// short 1 in the next give 1; a symbol never reported gives 0, and the lookup adds no entry for
// it.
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
      // Closed months stay in the map at 0, and the unnamed month "" sorts before the named ones,
      // so both have to be passed over.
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
  _settled_in_download.emplace(sym, month);
  const bool usable_again = _unknown_positions.erase(sym) > 0;
  // Must follow the store above, so that the sum includes this update: with 2 held in one month, a
  // report of 3 for another passes on 5.
  _in_flight.on_portfolio(sym, _reported(sym));
  return usable_again;
}

std::vector<std::pair<std::string, std::int64_t>> PositionBook::positions() const {
  std::lock_guard guard(_lock);
  std::vector<std::pair<std::string, std::int64_t>> positions;
  for (const auto& [sym, months] : _open_positions) positions.emplace_back(sym, _reported(sym));
  return positions;
}

bool PositionBook::on_download_end() {
  std::lock_guard guard(_lock);
  bool any_changed = false;
  for (auto& [sym, months] : _open_positions) {
    bool changed = false;
    for (auto& [month, position] : months) {
      // A month already at 0 is no change, and one settled since the connection began keeps its
      // report.
      if (position == 0 || _settled_in_download.count({sym, month}) > 0) continue;
      position = 0;
      changed = true;
    }
    // Once per symbol and after its months are done, so that the in-flight record gets no
    // half-cleared sum.
    if (changed) _in_flight.on_portfolio(sym, _reported(sym));
    any_changed = any_changed || changed;
  }
  _positions_known = true;
  return any_changed;
}

void PositionBook::forget_download() {
  std::lock_guard guard(_lock);
  _positions_known = false;
  // The positions themselves stay, so that the next download's end can tell which held months went
  // unreported.
  _settled_in_download.clear();
}

bool PositionBook::positions_known() const {
  std::lock_guard guard(_lock);
  return _positions_known;
}

void PositionBook::on_sent(const std::string& sym, std::int64_t reported, std::int64_t target,
                           long order_id, bool buy, double quantity) {
  std::lock_guard guard(_lock);
  _in_flight.on_sent(sym, reported, target, order_id, buy, quantity);
}

void PositionBook::on_exit_sent(const std::string& sym, long order_id, bool buy, bool transmits) {
  std::lock_guard guard(_lock);
  _in_flight.on_exit_sent(sym, order_id, buy, transmits);
}

void PositionBook::on_execution(long order_id, double shares, const std::string& exec_id) {
  std::lock_guard guard(_lock);
  _in_flight.on_execution(order_id, shares, exec_id);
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
  // One lock for the whole batch: no snapshot can fall between two of these orders.
  for (long id : order_ids) _in_flight.on_order_dead(id);
}

bool PositionBook::tracks(long order_id) const {
  std::lock_guard guard(_lock);
  return _in_flight.tracks(order_id);
}

void PositionBook::begin_reconnection_check() {
  std::lock_guard guard(_lock);
  _checking = true;
  // Ends seen before the arming must not count, or one new list end could complete the check by
  // itself.
  _open_orders_ended = false;
  _executions_ended = false;
  _in_flight.begin_check();
}

void PositionBook::on_open_order(long order_id) {
  std::lock_guard guard(_lock);
  _in_flight.on_listed(order_id);
}

std::vector<long> PositionBook::on_open_orders_end() {
  std::lock_guard guard(_lock);
  _open_orders_ended = true;
  return _end_check_if_complete();
}

std::vector<long> PositionBook::on_executions_end() {
  std::lock_guard guard(_lock);
  _executions_ended = true;
  return _end_check_if_complete();
}

// Called with `_lock` held. Disarming before the result is taken makes each check finish once:
// further list ends return an empty list until the next arming.
std::vector<long> PositionBook::_end_check_if_complete() {
  if (!_checking || !_open_orders_ended || !_executions_ended) return {};
  _checking = false;
  return _in_flight.end_check();
}

}  // namespace quillon
