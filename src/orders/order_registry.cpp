// The order registry (see order_registry.h).
#include "orders/order_registry.h"

#include <map>
#include <set>

#include "orders/order_error_class.h"
#include "orders/stop_reference.h"

namespace quillon {

// The record starts afresh: status Placed, no executions, all flags down. Assigning through the
// map replaces whatever was kept under the same ID, counts and execution IDs included, so an ID
// must not be registered again while its order still matters.
void OrderRegistry::placed(const OrderSpec& order) {
  OrderRecord record;
  record.order = order;
  _records[order.id] = std::move(record);
  _fates.placed(order);
}

void OrderRegistry::adopted(const std::string& symbol, long entry, long stop, long eod,
                            Side exit_side, std::int64_t qty, const std::string& month,
                            double stop_price) {
  // One known ID out of the three is enough to leave all three alone. Registering them again would
  // wipe the counts and status that reports have already built up in the existing record.
  if (_records.count(entry) > 0 || _records.count(stop) > 0 || _records.count(eod) > 0) return;
  const Side entry_side = opposite(exit_side);
  // All three carry the entry's ID as their bracket, and only the end-of-day exit is marked as
  // transmitting, being the last of the chain. Triggers stay 0 here; the stop's is filled in by
  // the listing applied below.
  placed(
      {entry, symbol, entry_side, qty, OrderKind::Market, BracketRole::Entry, entry, false, month});
  placed({stop, symbol, exit_side, qty, OrderKind::Stop, BracketRole::Stop, entry, false, month});
  placed(
      {eod, symbol, exit_side, qty, OrderKind::Market, BracketRole::EndOfDay, entry, true, month});
  // Its exits work only once the entry has filled: the whole entry is the position they guard.
  apply(_records[entry], OrderEvent::of(OrderEvent::Kind::Adopted, static_cast<double>(qty)));
  // The open-order list they were found in says they work, and at which stop price: their reports
  // in it came before these records did.
  for (const long id : {stop, eod}) {
    OrderRecord& exit = _records[id];
    // The listing sets the trigger for the stop only: the end-of-day exit passes 0, which
    // OrderEvent::listed keeps as no price.
    apply(exit, OrderEvent::listed(id == stop ? stop_price : 0));
    // This moves the exit from Placed to Submitted. The filled count of 0 leaves traded() at 0, so
    // the bracket does not look as if an exit had executed.
    apply(exit, OrderEvent::status(OrderStatus::Submitted, "open-order list", 0));
  }
}

// The optional itself decides the branch, not the number in it: a reported position of 0 is a real
// position to start from, while an unset one means a bracket exit.
void OrderRegistry::on_sent(long id, std::optional<std::int64_t> reported, std::int64_t target) {
  const auto it = _records.find(id);
  if (it == _records.end()) return;
  if (reported) {
    _in_flight.on_sent(it->second, *reported, target);
  } else {
    _in_flight.on_exit_sent(it->second);
  }
}

// The flag is raised whatever the status and moves nothing. It has to be set before the gateway
// can answer, because on_error words a 202 by it and standing_brackets stops counting the exit
// from then on.
void OrderRegistry::cancel_requested(long id) {
  const auto it = _records.find(id);
  if (it == _records.end()) return;
  apply(it->second, OrderEvent::of(OrderEvent::Kind::CancelRequested));
  _fates.cancel_requested(it->second);
}

Transition OrderRegistry::_apply(OrderRecord& record, const OrderEvent& event, OrderLines& out,
                                 bool ends_chain) {
  // Read before apply() changes the record in place. NeverTransmitted already counts as ended, so
  // when a held entry later gets its real end, on_ended is not run a second time for it.
  const bool was_ended = ended(record.status);
  const Transition t = apply(record, event);
  if (t.invalid) out.diagnostics.push_back(*t.invalid);
  // For a followed order, the consequences of an end come first and the symbol is settled
  // afterwards, on records that already show them. Settling runs after every report, not only
  // after an end.
  if (record.followed) {
    if (ends_chain && !was_ended && ended(record.status)) _in_flight.on_ended(record, _records);
    _in_flight.settle(record.order.symbol, _records);
  }
  return t;
}

OrderLines OrderRegistry::on_status(long id, OrderStatus reported, std::string_view text,
                                    double filled) {
  OrderLines out;
  const auto it = _records.find(id);
  if (it == _records.end()) return out;
  OrderRecord& record = it->second;
  if (_unclear.count(id) > 0) {
    // Its status settles an unclear error: working, it stands; an end gives its own line below.
    if (reported == OrderStatus::Submitted) {
      // Settled before the new status is applied, so _settled judges the record as it stood: one
      // still working gets the line that it stands, one that has ended only loses its unclear
      // mark.
      _settled(id, true, "status " + std::string(text), out);
    } else {
      _unclear.erase(id);
    }
  }
  // Taken before the transition, so that the fates can tell a first end from a repeated one.
  // closed() leaves out NeverTransmitted, so a held entry's later Cancelled still counts as its
  // first close.
  const bool was_closed = closed(record.status);
  _apply(record, OrderEvent::status(reported, std::string(text), filled), out, true);
  _fates.on_status(record, reported, text, was_closed, _records, out.lines);
  out.barrier = _fates.take_barrier_wanted();
  return out;
}

OrderLines OrderRegistry::on_execution(long id, double shares, const std::string& exec_id) {
  OrderLines out;
  const auto it = _records.find(id);
  if (it == _records.end()) return out;
  // An order that executes was taken by the gateway: its fill line says so.
  _unclear.erase(id);
  // Executions add up in the record: for a size of 2, a first execution of 1 gives PartlyFilled
  // and a second of 1 gives Filled. `ends_chain` is false because an end by filling leaves no held
  // entry behind.
  _apply(it->second, OrderEvent::execution(shares, exec_id), out, false);
  _fates.on_execution(it->second, _records, out.lines);
  return out;
}

OrderLines OrderRegistry::on_error(long id, int code, std::string_view text) {
  OrderLines out;
  const auto it = _records.find(id);
  if (it == _records.end()) return out;
  OrderRecord& record = it->second;
  const std::string ib = " (IB " + std::to_string(code) + ": " + std::string(text) + ")";
  // Both branches only choose the diagnostic that replaces the gateway's ERROR line. The code is
  // still classified below, and it is that class which decides whether the record changes.
  if (record.cancel_requested) {
    // The gateway's answer to our own cancel: expected, and told as what it is.
    if (code == 202) out.acknowledged = quillon::describe(record) + " cancelled as asked" + ib;
    if (code == 10147) {
      out.acknowledged = quillon::describe(record) + " was gone already when cancelled" + ib;
    }
    if (code == 10148 || code == 161) {
      out.acknowledged = quillon::describe(record) + " could not be cancelled: it had ended" + ib;
    }
  } else if (code == 202) {
    // Unasked, yet the end the bracket is built for (its OCA sibling filled) or one its parent's
    // end brings: no fault, and logged as what it is. Any other 202 stays the gateway's ERROR.
    if (const auto why = _fates.expected_end(record, _records)) {
      out.acknowledged = quillon::describe(record) + " cancelled " + *why + ib;
    }
  }
  std::string report = "error " + std::to_string(code) + ": " + std::string(text);
  const OrderErrorClass cls = classify_order_error(code);
  if (cls == OrderErrorClass::NotSent) return on_not_sent(id, report);
  if (cls == OrderErrorClass::Unlisted) {
    // Whether the order stands is not clear from the code. An order still working stays in flight
    // (taking it as refused could send it twice) until the gateway says more; one that has ended
    // is only told of.
    if (!working(record.status)) {
      out.lines.push_back({status_kind::ORDER_ERROR_UNKNOWN,
                           quillon::describe(record) + " reported " + report, record.order.symbol,
                           record.order.id});
      return out;
    }
    out.lines.push_back({status_kind::ORDER_ERROR_UNKNOWN,
                         quillon::describe(record) + " reported " + report +
                             " (a code the bridge does not know: the open orders are asked "
                             "whether it stands)",
                         record.order.symbol, record.order.id});
    // The list is asked for once per unclear order: a second unknown error before it is settled
    // adds its line but no further request.
    if (_unclear.count(id) == 0) out.open_orders = true;
    _unclear[id] = {report, false};
    return out;
  }
  // The hint is joined on before the report is used, so the record's event, `ended_by` and the
  // fates all get the same text.
  if (const std::string_view hint = order_error_hint(code); !hint.empty()) {
    report += " (" + std::string(hint) + ")";
  }
  // Any other class leaves the record and its unclear mark untouched; the caller gets at most the
  // acknowledgement set above.
  if (cls != OrderErrorClass::Refusal && cls != OrderErrorClass::AccountRefusal &&
      cls != OrderErrorClass::Cancellation) {
    return out;
  }
  _unclear.erase(id);
  const bool cancelled = cls == OrderErrorClass::Cancellation;
  const bool was_closed = closed(record.status);
  _apply(record, cancelled ? OrderEvent::cancelled(report) : OrderEvent::refused(report), out,
         true);
  // Set only when this very report closed the order, so a refusal repeated after the end does not
  // name a second end. A refusal is given the word "Inactive", since that is the status the
  // gateway uses for it.
  if (!was_closed && closed(record.status)) {
    out.ended_by = OrderLines::ErrorEnd{cancelled ? "Cancelled" : "Inactive", report};
  }
  _fates.on_error(record, cancelled, report, was_closed, _records, out.lines);
  out.barrier = _fates.take_barrier_wanted();
  return out;
}

// While the order works, `why` is kept as the record's refusal, which refusal() later returns. A
// second call for an order already NotSent changes nothing, so the first reason stays.
OrderLines OrderRegistry::on_not_sent(long id, const std::string& why) {
  OrderLines out;
  const auto it = _records.find(id);
  if (it == _records.end()) return out;
  _apply(it->second, OrderEvent::not_sent(why), out, true);
  return out;
}

void OrderRegistry::on_chain_cut(std::span<const long> ids, std::size_t failed) {
  OrderLines ignored;  // neither event contradicts any status
  // With IDs 1001, 1002, 1003 and `failed` 1, order 1001 becomes NeverTransmitted, while 1002 and
  // 1003 become NotSent. If 1002 was already marked NotSent by its own error, it keeps that
  // reason. `ids[failed]` is read only once i has reached `failed`, so it is within the span.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto it = _records.find(ids[i]);
    if (it == _records.end()) continue;
    const OrderEvent event =
        i < failed
            ? OrderEvent::of(OrderEvent::Kind::NeverTransmitted)
            : OrderEvent::not_sent("the chain stopped at order " + std::to_string(ids[failed]));
    _apply(it->second, event, ignored, true);
  }
}

std::vector<StatusLine> OrderRegistry::on_barrier() {
  return _fates.on_barrier(_records);
}

bool OrderRegistry::tracks(long id) const {
  const auto it = _records.find(id);
  return it != _records.end() && it->second.followed;
}

void OrderRegistry::on_portfolio(const std::string& sym, std::int64_t position) {
  _in_flight.on_portfolio(sym, position, _records);
}

void OrderRegistry::begin_check() {
  // Only working exits become unconfirmed; the event clears the flag on the others. A listing or a
  // working status lifts it again, and until then standing_brackets does not count the exit.
  for (auto& [id, record] : _records) apply(record, OrderEvent::of(OrderEvent::Kind::Reconnected));
  _in_flight.begin_check(_records);
}

bool OrderRegistry::on_listed(long id, double stop_price) {
  if (const auto u = _unclear.find(id); u != _unclear.end()) u->second.listed = true;
  const auto it = _records.find(id);
  if (it == _records.end()) return false;
  // The trigger moves only for a working stop listed with a price above 0. With 21000 kept, a
  // listing at 21010 returns true, and the same listing again returns false.
  const double before = it->second.order.trigger;
  apply(it->second, OrderEvent::listed(stop_price));
  return it->second.order.trigger != before;
}

OrderLines OrderRegistry::settle_unclear() {
  OrderLines out;
  std::vector<std::pair<long, bool>> found;
  // Copied out first because _settled erases from `_unclear`, which would invalidate the iterator
  // of a loop running over the map itself.
  for (const auto& [id, unclear] : _unclear) found.emplace_back(id, unclear.listed);
  for (const auto& [id, listed] : found) {
    _settled(id, listed, listed ? "among the open orders" : "not among the open orders", out);
  }
  return out;
}

void OrderRegistry::_settled(long id, bool stands, std::string_view how, OrderLines& out) {
  const auto u = _unclear.find(id);
  if (u == _unclear.end()) return;
  // A copy, since the erase on the next line destroys the entry that holds the text.
  const std::string report = u->second.report;
  _unclear.erase(u);
  const auto it = _records.find(id);
  if (it == _records.end() || !working(it->second.status)) return;
  OrderRecord& record = it->second;
  if (stands) {
    out.lines.push_back({status_kind::ORDER_STANDS,
                         quillon::describe(record) + " stands at IB after " + report + " (" +
                             std::string(how) + ")",
                         record.order.symbol, record.order.id});
    return;
  }
  // The traded count above 0 makes NotListed end the record as Gone rather than Lost. With 1 of 2
  // executed, the line says "1 executed".
  if (traded(record) > 0) {
    // Part of it executed and it works no more: what executed is in its fill lines.
    _apply(record, OrderEvent::of(OrderEvent::Kind::NotListed), out, true);
    out.lines.push_back({status_kind::ORDER_GONE,
                         quillon::describe(record) + " no longer works at IB after " + report +
                             " (" + std::string(how) + "; " + quantity_text(traded(record)) +
                             " executed)",
                         record.order.symbol, record.order.id});
    return;
  }
  // Absent from the list and nothing executed: the gateway did not take it.
  const std::string why = report + " (" + std::string(how) + ")";
  _apply(record, OrderEvent::refused(why), out, true);
  // `was_closed` can be passed as false outright: the check at the top let only a working order
  // through.
  _fates.on_error(record, false, why, false, _records, out.lines);
  // settle_unclear passes one `out` through several orders, so a barrier wanted for an earlier one
  // must not be overwritten.
  out.barrier = out.barrier || _fates.take_barrier_wanted();
}

std::vector<long> OrderRegistry::unclear(const std::string& sym) const {
  std::vector<long> ids;
  for (const auto& [id, unclear] : _unclear) {
    const auto it = _records.find(id);
    // One that ended meanwhile by another path (its chain cut) is settled: its end was told.
    if (it != _records.end() && it->second.order.symbol == sym && working(it->second.status)) {
      ids.push_back(id);
    }
  }
  return ids;
}

std::vector<long> OrderRegistry::end_check() {
  return _in_flight.end_check(_records);
}

std::string OrderRegistry::describe(long id) const {
  const auto it = _records.find(id);
  if (it == _records.end()) return "Order " + std::to_string(id);
  // The namespace is needed: inside the class, the member describe(long) hides the free function
  // that takes a record.
  return quillon::describe(it->second);
}

std::optional<OrderSpec> OrderRegistry::placed_as(long id) const {
  const auto it = _records.find(id);
  if (it == _records.end()) return std::nullopt;
  return it->second.order;
}

std::optional<std::string> OrderRegistry::wrong_side_stop(long id, double fill_price) {
  const auto entry = _records.find(id);
  if (entry == _records.end() || entry->second.order.role != BracketRole::Entry)
    return std::nullopt;
  // The bracket's three IDs are consecutive: the stop comes right after its entry.
  const auto stop = _records.find(id + 1);
  // Written as a negated comparison so that a NaN trigger is turned away along with 0.
  if (stop == _records.end() || stop->second.order.role != BracketRole::Stop ||
      stop->second.order.bracket != id || !(stop->second.order.trigger > 0.0)) {
    return std::nullopt;
  }
  const bool long_entry = entry->second.order.side == Side::Buy;
  if (!stop_on_wrong_side(long_entry, stop->second.order.trigger, fill_price)) return std::nullopt;
  // Marked as told only after the stop was found on the wrong side, so a harmless first fill does
  // not use up the bracket's one line, and further partial fills do not repeat it.
  if (!_wrong_side_told.insert(id).second) return std::nullopt;
  return wrong_side_stop_text(entry->second.order.symbol, long_entry, stop->second.order.trigger,
                              fill_price, id + 1, id);
}

std::vector<StandingBracket> OrderRegistry::standing_brackets() const {
  std::map<long, StandingBracket> brackets;
  for (const auto& [id, record] : _records) {
    const OrderSpec& o = record.order;
    if (o.role != BracketRole::Entry) continue;
    // An entry filled only in part is left out, and its exits are skipped below as well, since
    // their bracket's order is not a Single.
    if (record.status != OrderStatus::Filled && record.status != OrderStatus::Adopted) continue;
    brackets[id] = {o.symbol, o.month, id, o.side, 0, 0};
  }
  std::set<long> executed;  // brackets with an exit that executed
  for (const auto& [id, record] : _records) {
    const OrderSpec& o = record.order;
    if (o.role != BracketRole::Stop && o.role != BracketRole::EndOfDay) continue;
    auto it = brackets.find(o.bracket);
    if (it == brackets.end()) {
      // A protected change's exits: their change order filled, and they guard the position it
      // left, on the side opposite theirs.
      const auto change = _records.find(o.bracket);
      if (change == _records.end() || change->second.order.role != BracketRole::Single ||
          traded(change->second) <= 0) {
        continue;
      }
      it = brackets
               .emplace(o.bracket,
                        StandingBracket{o.symbol, o.month, o.bracket, opposite(o.side), 0, 0})
               .first;
    }
    // Noted before the working check, because an exit that filled has ended and would otherwise be
    // skipped without its bracket being ruled out.
    if (traded(record) > 0) executed.insert(o.bracket);
    // An exit this connection has not shown working may have ended unseen: not judged here.
    if (!working(record.status) || record.cancel_requested || record.unconfirmed) continue;
    (o.role == BracketRole::Stop ? it->second.stop : it->second.eod) = id;
  }
  std::vector<StandingBracket> standing;
  for (const auto& [entry, bracket] : brackets) {
    // Entry 1001 with stop 1002 working and end-of-day exit 1003 cancelled stands, with `eod` 0.
    // Once 1002 executes even one share, the bracket is dropped although 1003 may still work.
    if (executed.count(entry) > 0 || (bracket.stop == 0 && bracket.eod == 0)) continue;
    standing.push_back(bracket);
  }
  return standing;
}

// NeverTransmitted counts as an end here too, though the gateway may still report on such an
// order.
std::optional<std::pair<OrderStatus, double>> OrderRegistry::end_of(long id) const {
  const auto it = _records.find(id);
  if (it == _records.end() || !ended(it->second.status)) return std::nullopt;
  return std::pair{it->second.status, traded(it->second)};
}

std::optional<std::string> OrderRegistry::refusal(long id) const {
  const auto it = _records.find(id);
  if (it == _records.end()) return std::nullopt;
  return it->second.refusal;
}

const OrderRecord* OrderRegistry::record(long id) const {
  const auto it = _records.find(id);
  // Points at the live record, whose contents change with later reports, so it should be read
  // under the same lock as the registry.
  return it == _records.end() ? nullptr : &it->second;
}

std::vector<WorkingOrder> OrderRegistry::working_orders() const {
  std::vector<WorkingOrder> list;
  for (const auto& [id, r] : _records) {
    if (!working(r.status)) continue;
    WorkingOrder w;
    w.order_id = id;
    w.contract = r.order.symbol;
    w.role = role_text(r.order.role);
    w.side = side_text(r.order.side);
    w.qty = r.order.quantity;
    w.order_type = kind_text(r.order.kind);
    if (r.order.kind == OrderKind::Stop && r.order.trigger > 0.0) w.price = r.order.trigger;
    // The last case needs no test: the filter above lets only the three working statuses through.
    w.status = r.status == OrderStatus::Placed      ? "placed"
               : r.status == OrderStatus::Submitted ? "submitted"
                                                    : "partly_filled";
    // The cast drops any fraction: 1.5 traded is shown as 1.
    w.filled = static_cast<std::int64_t>(traded(r));
    w.bracket = r.order.bracket;
    list.push_back(std::move(w));
  }
  return list;
}

}  // namespace quillon
