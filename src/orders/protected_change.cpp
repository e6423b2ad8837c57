/*
 * Follows each protected change from its terms to the position and average price its exits are
 * built on. Executions and statuses both feed the same pending entry, and whichever shows the
 * order's end first removes it, so a later report finds nothing and the exits are handed out once.
 * Handing out marks the symbol as sending, and `placed` has to follow each time, or the next
 * `drop` for that symbol would wait forever.
 */
#include "orders/protected_change.h"

#include <charconv>
#include <utility>

namespace quillon {

std::string protected_oca_group(const std::string& symbol, long change_id) {
  return "aqp_" + symbol + "_" + std::to_string(change_id);
}

long protected_change_of(const std::string& symbol, const std::string& oca_group) {
  const std::string prefix = "aqp_" + symbol + "_";
  if (oca_group.size() <= prefix.size() || oca_group.compare(0, prefix.size(), prefix) != 0) {
    return 0;
  }
  long id = 0;
  const char* first = oca_group.data() + prefix.size();
  const char* last = oca_group.data() + oca_group.size();
  const auto [end, error] = std::from_chars(first, last, id);
  // The digits must run to the end of the name: "aqp_MNQ_1005" gives 1005, while "aqp_MNQ_10a"
  // stops at the letter and gives 0, as do a negative number and one too large for long.
  if (error != std::errc() || end != last || id <= 0) return 0;
  return id;
}

void ProtectedChanges::expect(ChangeProtection terms) {
  std::lock_guard guard(_lock);
  // Copied out first, because `terms` is moved from before the map is indexed.
  const long id = terms.change_id;
  Pending pending;
  pending.terms = std::move(terms);
  _pending[id] = std::move(pending);
}

std::optional<long> ProtectedChanges::drop(const std::string& sym) {
  std::unique_lock guard(_lock);
  // Two placeOrder calls on the reader thread: the wait is that long.
  _placed.wait(guard, [&] { return !_sending[sym]; });
  for (auto it = _pending.begin(); it != _pending.end(); ++it) {
    if (it->second.terms.symbol != sym) continue;
    const long id = it->first;
    _pending.erase(it);
    return id;
  }
  return std::nullopt;
}

ProtectionDue ProtectedChanges::_hand_out(std::map<long, Pending>::iterator it, double filled,
                                          double price) {
  ProtectionDue due;
  due.terms = std::move(it->second.terms);
  due.filled = filled;
  due.fill_price = price;
  const auto moved = static_cast<std::int64_t>(filled);
  // Starting at 3, a Sell filled for 2 leaves 1; starting at -1, a Buy filled for 3 leaves 2. With
  // nothing filled the starting position stands.
  due.position = due.terms.before + (due.terms.change_side == Side::Buy ? moved : -moved);
  _sending[due.terms.symbol] = true;
  _pending.erase(it);
  return due;
}

std::optional<ProtectionDue> ProtectedChanges::on_execution(long id, double shares, double price,
                                                            const std::string& exec_id) {
  std::lock_guard guard(_lock);
  const auto it = _pending.find(id);
  if (it == _pending.end()) return std::nullopt;
  Pending& p = it->second;
  // An execution without an ID cannot be recognised as a repeat and is always counted.
  if (!exec_id.empty() && !p.exec_ids.insert(exec_id).second) return std::nullopt;
  p.executed += shares;
  p.value += shares * price;
  if (p.executed < static_cast<double>(p.terms.change_qty)) return std::nullopt;
  // The average is weighted by size: 1 at 100 and 2 at 103 make 306 / 3 = 102.
  return _hand_out(it, p.executed, p.value / p.executed);
}

std::optional<ProtectionDue> ProtectedChanges::on_status(long id, OrderStatus status, double filled,
                                                         double avg_price) {
  std::lock_guard guard(_lock);
  const auto it = _pending.find(id);
  if (it == _pending.end()) return std::nullopt;
  const Pending& p = it->second;
  if (status == OrderStatus::Filled) {
    // The executions' own prices when they are all in; the status's average otherwise.
    const bool executions_whole = p.executed >= filled && p.executed > 0.0;
    return _hand_out(it, filled, executions_whole ? p.value / p.executed : avg_price);
  }
  if (status == OrderStatus::Cancelled || status == OrderStatus::Inactive ||
      status == OrderStatus::Refused) {
    // Either count may lag behind the other, so the larger is used. With 2 executed and a status
    // showing 1, the result is 2 at the executions' average; with 1 executed and a status showing
    // 2, it is 2 at `avg_price`.
    const double done = p.executed > filled ? p.executed : filled;
    const double price = p.executed >= done && p.executed > 0.0 ? p.value / p.executed : avg_price;
    return _hand_out(it, done, price);
  }
  return std::nullopt;
}

void ProtectedChanges::placed(const std::string& sym) {
  {
    std::lock_guard guard(_lock);
    _sending[sym] = false;
  }
  // Waiters for all symbols share this one condition variable, so all are woken and each checks
  // its own symbol.
  _placed.notify_all();
}

}  // namespace quillon
