/*
 * Keeps the reported positions and the registry of orders consistent with each other by putting
 * both behind one mutex. The public methods take that mutex once, and the underscore helpers
 * expect it to be held already, because std::mutex cannot be locked twice by one thread. A
 * download runs as forget_download, settle for each reported month, then on_download_end, and only
 * after that can a bracket count as having lost its position. Reports about orders pass straight
 * to the registry, whose resulting lines go back to the caller to be written outside the lock.
 */
#include "orders/position_book.h"

#include "host/protocol.h"

#include "host/messages.h"
#include "orders/order_status.h"

namespace quillon {

// Adds signed months, so long 2 in one and short 2 in another give 0. A symbol never reported also
// gives 0.
std::int64_t PositionBook::_reported(const std::string& sym) const {
  std::int64_t sum = 0;
  const auto it = _open_positions.find(sym);
  if (it != _open_positions.end()) {
    for (const auto& [month, position] : it->second) sum += position;
  }
  return sum;
}

// With 202503 at 2 and 202506 at -1, asking for 202506 gives -1, asking for "" gives the sum 1,
// and asking for 202509 gives 0.
std::int64_t PositionBook::_held_in(const std::string& sym, const std::string& month) const {
  const auto it = _open_positions.find(sym);
  if (it == _open_positions.end()) return 0;
  // A gateway that names no month reports the symbol's one position under "".
  if (month.empty() || it->second.count("") > 0) return _reported(sym);
  const auto held = it->second.find(month);
  return held == it->second.end() ? 0 : held->second;
}

std::vector<PositionBook::GoneExits> PositionBook::_gone_exits() const {
  std::vector<GoneExits> gone;
  // Until the download has ended, a 0 may only mean that the position has not been reported yet,
  // and live exits would be taken for orphans.
  if (!_positions_known) return gone;
  for (const StandingBracket& b : _registry.standing_brackets()) {
    if (_unknown_positions.count(b.symbol) > 0 || _registry.target(b.symbol)) continue;
    const std::int64_t held = _held_in(b.symbol, b.month);
    // For a Buy entry, 1 left of 3 still counts as held, while 0 or -1 means the position is gone.
    // A Sell entry mirrors this.
    const bool still_held = b.entry_side == Side::Buy ? held > 0 : held < 0;
    if (still_held) continue;
    gone.push_back({b.symbol, b.month, held, b.entry, b.entry_side, b.stop, b.eod});
  }
  return gone;
}

bool PositionBook::exits_without_position() const {
  std::lock_guard guard(_lock);
  return !_gone_exits().empty();
}

std::vector<PositionBook::GoneExits> PositionBook::take_exits_without_position() {
  std::lock_guard guard(_lock);
  // The list is complete before the first cancel request, so the registry is not altered while its
  // brackets are being walked.
  std::vector<GoneExits> gone = _gone_exits();
  for (const GoneExits& g : gone) {
    for (const long id : {g.stop, g.eod}) {
      if (id != 0) _registry.cancel_requested(id);
    }
  }
  return gone;
}

PositionBook::Snapshot PositionBook::snapshot(const std::string& sym) const {
  Snapshot snapshot;
  std::lock_guard guard(_lock);
  snapshot.reported = _reported(sym);
  if (const auto it = _open_positions.find(sym); it != _open_positions.end()) {
    // Months in ascending order: the first held is the one that expires first.
    for (const auto& [month, position] : it->second) {
      // Closed months stay in the map with 0 and have to be passed over. The month is found even
      // when the sum is 0: 1 in 202503 and -1 in 202506 give reported 0 and held_month 202503.
      if (position != 0 && !month.empty()) {
        snapshot.held_month = month;
        break;
      }
    }
  }
  snapshot.unknown = _unknown_positions.count(sym) > 0;
  snapshot.in_flight = _registry.target(sym);
  return snapshot;
}

void PositionBook::mark_unknown(const std::string& sym) {
  std::lock_guard guard(_lock);
  _unknown_positions.insert(sym);
}

bool PositionBook::settle(const std::string& sym, std::int64_t position, const std::string& month) {
  std::lock_guard guard(_lock);
  _open_positions[sym][month] = position;
  // Recorded for a position of 0 too, since what counts at the download's end is that the month
  // was reported at all.
  _settled_in_download.emplace(sym, month);
  // The unknown mark belongs to the whole symbol, so a number for one month lifts it for all of
  // them. Only the call that removes it returns true.
  const bool usable_again = _unknown_positions.erase(sym) > 0;
  // Must follow the store above, because the registry is given the new sum: with 1 held in 202503,
  // settling 202506 at 2 passes on 3.
  _registry.on_portfolio(sym, _reported(sym));
  return usable_again;
}

std::vector<std::pair<std::string, std::int64_t>> PositionBook::positions() const {
  std::lock_guard guard(_lock);
  std::vector<std::pair<std::string, std::int64_t>> positions;
  // Symbols that have gone flat are listed too, with 0.
  for (const auto& [sym, months] : _open_positions) positions.emplace_back(sym, _reported(sym));
  return positions;
}

bool PositionBook::on_download_end() {
  std::lock_guard guard(_lock);
  bool any_changed = false;
  for (auto& [sym, months] : _open_positions) {
    bool changed = false;
    for (auto& [month, position] : months) {
      // Months already at 0 are skipped, so the result tells only of positions that were really
      // held. With 202503 at 1, 202506 at 2 and only 202506 settled, the first becomes 0, the
      // registry is told 2 and the result is true.
      if (position == 0 || _settled_in_download.count({sym, month}) > 0) continue;
      position = 0;
      changed = true;
    }
    // Told once per symbol, after its last month, so that the registry does not see a sum that is
    // only partly updated.
    if (changed) _registry.on_portfolio(sym, _reported(sym));
    any_changed = any_changed || changed;
  }
  _positions_known = true;
  return any_changed;
}

void PositionBook::forget_download() {
  std::lock_guard guard(_lock);
  _positions_known = false;
  // A pair left from the previous connection would pass for a report in the next download and keep
  // a closed month alive. The positions themselves stay, and snapshot goes on returning them, so a
  // caller has to ask positions_known as well.
  _settled_in_download.clear();
}

bool PositionBook::positions_known() const {
  std::lock_guard guard(_lock);
  return _positions_known;
}

void PositionBook::placed(const OrderSpec& order) {
  std::lock_guard guard(_lock);
  _registry.placed(order);
}

void PositionBook::on_sent(long id, std::optional<std::int64_t> reported, std::int64_t target) {
  std::lock_guard guard(_lock);
  _registry.on_sent(id, reported, target);
}

void PositionBook::cancel_requested(long id) {
  std::lock_guard guard(_lock);
  _registry.cancel_requested(id);
}

void PositionBook::follow_adopted(const std::string& sym, const LiveExits& exits, Side exit_side,
                                  std::int64_t qty, const std::string& month, double stop_price) {
  std::lock_guard guard(_lock);
  _registry.adopted(sym, exits.entry_id, exits.stop_id, exits.eod_id, exit_side, qty, month,
                    stop_price);
}

OrderLines PositionBook::on_order_status(long id, const std::string& status, double filled) {
  const OrderStatus reported = reported_status(status);
  std::lock_guard guard(_lock);
  return _registry.on_status(id, reported, status, filled);
}

OrderLines PositionBook::on_execution(long id, double shares, const std::string& exec_id) {
  std::lock_guard guard(_lock);
  return _registry.on_execution(id, shares, exec_id);
}

std::optional<std::string> PositionBook::wrong_side_stop(long id, double fill_price) {
  std::lock_guard guard(_lock);
  return _registry.wrong_side_stop(id, fill_price);
}

OrderLines PositionBook::on_order_error(long id, int code, const std::string& text) {
  std::lock_guard guard(_lock);
  return _registry.on_error(id, code, text);
}

OrderLines PositionBook::on_not_sent(long id, const std::string& why) {
  std::lock_guard guard(_lock);
  return _registry.on_not_sent(id, why);
}

void PositionBook::on_chain_cut(std::span<const long> ids, std::size_t failed) {
  std::lock_guard guard(_lock);
  _registry.on_chain_cut(ids, failed);
}

std::vector<StatusLine> PositionBook::on_barrier() {
  std::lock_guard guard(_lock);
  return _registry.on_barrier();
}

std::vector<StatusLine> PositionBook::on_connection_closed() {
  std::lock_guard guard(_lock);
  return _registry.on_barrier();
}

std::string PositionBook::describe(long id) const {
  std::lock_guard guard(_lock);
  return _registry.describe(id);
}

std::optional<OrderSpec> PositionBook::placed_as(long id) const {
  std::lock_guard guard(_lock);
  return _registry.placed_as(id);
}

bool PositionBook::tracks(long order_id) const {
  std::lock_guard guard(_lock);
  return _registry.tracks(order_id);
}

void PositionBook::begin_reconnection_check() {
  std::lock_guard guard(_lock);
  _checking = true;
  // Both flags are cleared, since a list that ended before this check was armed says nothing about
  // the orders it is to judge.
  _open_orders_ended = false;
  _executions_ended = false;
  _registry.begin_check();
}

bool PositionBook::on_open_order(long order_id, double stop_price) {
  std::lock_guard guard(_lock);
  return _registry.on_listed(order_id, stop_price);
}

std::vector<long> PositionBook::on_open_orders_end() {
  std::lock_guard guard(_lock);
  _open_orders_ended = true;
  return _end_check_if_complete();
}

OrderLines PositionBook::settle_unclear() {
  std::lock_guard guard(_lock);
  return _registry.settle_unclear();
}

std::vector<long> PositionBook::unclear(const std::string& sym) const {
  std::lock_guard guard(_lock);
  return _registry.unclear(sym);
}

std::vector<long> PositionBook::on_executions_end() {
  std::lock_guard guard(_lock);
  _executions_ended = true;
  return _end_check_if_complete();
}

// The two lists may end in either order: the first end returns an empty list, and the second runs
// the check. Disarming first makes later list ends return nothing until the next
// begin_reconnection_check. An empty result can therefore mean "not complete" as well as "nothing
// lost". Call with `_lock` held.
std::vector<long> PositionBook::_end_check_if_complete() {
  if (!_checking || !_open_orders_ended || !_executions_ended) return {};
  _checking = false;
  return _registry.end_check();
}

std::string_view PositionBook::role_of(long id) const {
  std::lock_guard guard(_lock);
  const OrderRecord* r = _registry.record(id);
  // The role is read through the pointer while the lock is still held.
  return r == nullptr ? std::string_view() : role_text(r->order.role);
}

void PositionBook::emit_orders_if_changed(Output& out) const {
  if (out.protocol() < PROTOCOL_V2) return;
  // Taken before `_lock`, and no method here takes the two in the opposite order, which rules out
  // a deadlock between them.
  std::lock_guard line_guard(_orders_line_lock);
  std::vector<WorkingOrder> list;
  {
    // Held only for the copy, so that order reports need not wait while the line is built and
    // compared.
    std::lock_guard guard(_lock);
    list = _registry.working_orders();
  }
  json::Value line = orders_message(list);
  // `_orders_line` starts empty and then equals no value, so the first list is written even when
  // it contains no orders.
  if (_orders_line == line) return;
  _orders_line = line;
  out.emit(line);
}

void report_order_lines(Output& out, const std::vector<StatusLine>& lines) {
  for (const auto& line : lines) {
    out.emit(status_message(line));
    out.log(line.message);
  }
}

void report_order_lines(Output& out, const OrderLines& lines) {
  report_order_lines(out, lines.lines);
  // Diagnostics go to the log alone and after the status lines, so the host gets no message for
  // them.
  for (const auto& line : lines.diagnostics) out.log(line);
}

std::optional<std::pair<OrderStatus, double>> PositionBook::end_of(long id) const {
  std::lock_guard guard(_lock);
  return _registry.end_of(id);
}

}  // namespace quillon
