// The in-flight view of the order records, per symbol: from the moment the bridge sends orders for
// a symbol until the reported position reflects them, a new signal is compared with the target
// those orders were sent to reach, not with the stale reported position, so that a repeated signal
// never doubles it.
//
// The reported position reflects them once every order sent to reach the target has ended
// (filled, cancelled, rejected) and a portfolio update has shown where their last execution left
// it: the position reported when the first of them was sent, moved by everything they and the
// bracket's exits executed (orders/order_record.h: traded). Each change of what executed is a
// point on the path the position takes; the gateway's updates come late but in their order, each
// showing a point of that path, some skipped. An update is matched with the first point not yet
// shown that equals it, so in a burst of flips (long, short, long, short) the late update of the
// first flip, equal to where the last one leaves the position, shows the first point, not the
// last, and settles nothing: the next update, a stale long, is never taken as the position. An
// update that comes before the execution it shows (a gateway may send it first) is matched with
// the next point once that execution is reported; an update that predates every execution shows
// no point (the position before them) and settles nothing, also when it equals the target (a
// reversal's position before the reversal). Orders that ended without anything executing changed
// nothing: their end alone settles them (a gateway sends no portfolio update for a symbol that
// never moved). While a portfolio update shows the target, comparing with the target or with the
// report is the same. An order whose executions add up to its whole quantity has ended (its record
// is Filled), whether or not its orderStatus "Filled" ever comes: one that filled while the bridge
// was away is told only by the reconnection's execution list.
//
// Followed: the order that moves the position (a bracket's entry, or the market order of a
// change), and a bracket's exits for what they execute; an exit never holds the record open. It
// keeps per symbol the reported position at the first send, the target, the orders sent to reach
// it and the latest portfolio update; each order's life is its record, marked `followed` here.
// Pure: no lock, no I/O. The order registry (orders/order_registry.h) keeps one beside the
// records, inside the position book's lock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orders/order_record.h"

namespace quillon {

class InFlight {
 public:
  // `record` is about to be sent for its symbol to reach `target`, while the reported position is
  // `reported`. Followed before the request goes out, so that no report about it can come first.
  void on_sent(OrderRecord& record, std::int64_t reported, std::int64_t target);
  // A bracket exit is about to be sent: followed for what it executes while its symbol has
  // orders in flight. Its `transmits`: it is the chain's last order, which releases the held
  // entry; should it end without executing (refused), the entry is never transmitted.
  void on_exit_sent(OrderRecord& record);

  // The target orders in flight are to reach, or nullopt when the reported position counts.
  std::optional<std::int64_t> target(const std::string& sym) const;

  // A followed order's report has ended it (a status, an error, our client's refusal): a
  // transmitting exit that executed nothing leaves the held entry of its chain (sent before it,
  // same symbol) never transmitted, if nothing of that executed either.
  void on_ended(const OrderRecord& record, OrderRecords& records);
  // A sane position from a portfolio update.
  void on_portfolio(const std::string& sym, std::int64_t position, OrderRecords& records);
  // A followed order of `sym` took a report: the symbol settles if its orders are reflected.
  void settle(const std::string& sym, OrderRecords& records);

  // A reconnection's check. The gateway keeps no trace of an order it never read (written just
  // before the connection dropped): after a reconnection, an order neither in the open-order list
  // nor executed, of which the gateway never told anything, is lost; every order not in the list
  // has ended. begin_check forgets what earlier lists showed; the records take the listings;
  // end_check, once that list and the month's executions are in, ends every followed order not
  // listed and returns the lost ones, in order of their IDs. An entry held for a chain whose
  // transmitting order was lost is never transmitted: listed or not, it has ended too (not
  // returned: the gateway has it). Lost orders are the last ones written, so such a chain is the
  // symbol's newest. Only the orders followed when the check began are judged: one sent later
  // (the reconnection's list was asked for before it) settles on its own reports.
  void begin_check(OrderRecords& records);
  std::vector<long> end_check(OrderRecords& records);

 private:
  struct Symbol {
    std::int64_t reported = 0;  // when the first order was sent
    std::int64_t target = 0;
    std::vector<long> orders;
    // The positions the orders' executions lead through, one per change of what executed, in the
    // order those reports came; `shown` of them a portfolio update has shown (the last shown
    // shows every earlier one taken in).
    std::vector<double> path;
    std::size_t shown = 0;
    // The latest portfolio update that showed no point yet: one that came before its execution.
    std::optional<double> early;
  };

  // The point where the executions reported so far leave `s`, if they moved it since the last.
  static void take_executions(Symbol& s, const OrderRecords& records);

  std::map<std::string, Symbol> _symbols;
};

}  // namespace quillon
