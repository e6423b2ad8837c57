// Orders in flight per symbol: from the moment the bridge sends orders for a symbol until the
// reported position reflects them, a new signal is compared with the target those orders were sent
// to reach, not with the stale reported position, so that a repeated signal never doubles it.
//
// The reported position reflects them once every order sent to reach the target has ended
// (filled, cancelled, rejected) and the latest portfolio update shows where they leave it: the
// position reported when the first of them was sent, moved by everything they and the bracket's
// exits executed. What executed is the larger of execDetails' shares and orderStatus' filled count
// of each order, so neither the order of these reports nor how late the portfolio update comes
// changes the outcome: an update that predates an execution shows another number and settles
// nothing, also when it happens to equal the target (a reversal's position before the reversal).
// Orders that ended without anything executing changed nothing: their end alone settles them (a
// gateway sends no portfolio update for a symbol that never moved). While a portfolio update shows
// the target, comparing with the target or with the report is the same.
//
// An order whose executions add up to its whole quantity has ended, whether or not its orderStatus
// "Filled" ever comes: one that filled while the bridge was away is told only by the reconnection's
// execution list. An execution is counted once per execId, since a gateway repeats executions (in a
// reconnection's list, and at times live).
//
// Followed: the order that moves the position (a bracket's entry, or the market order of a
// change), and a bracket's exits for what they execute; an exit never holds the record open.
// Not thread-safe: the position book (orders/position_book.h) keeps one under its lock, written
// by the trader (main thread) and the order, execution, error and portfolio callbacks (reader).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillon {

class InFlight {
 public:
  // Order `order_id` (a buy when `buy`) is about to be sent for `sym` to reach `target`, while the
  // reported position is `reported`; `quantity` is its size (0: unknown, it then ends only by its
  // status or an error). Recorded before the request goes out, so that no report about it can
  // come first.
  void on_sent(const std::string& sym, std::int64_t reported, std::int64_t target, long order_id,
               bool buy, double quantity = 0.0);
  // A bracket exit `order_id` of `sym` is about to be sent: followed for what it executes.
  // `transmits`: it is the chain's last order, which releases the held entry; should it end
  // without executing (refused), the entry is never transmitted and has ended as well.
  void on_exit_sent(const std::string& sym, long order_id, bool buy, bool transmits = false);

  // The target orders in flight are to reach, or nullopt when the reported position counts.
  std::optional<std::int64_t> target(const std::string& sym) const;
  // True while `order_id` is followed here.
  bool tracks(long order_id) const { return _orders.count(order_id) > 0; }

  // Reports about orders; those of orders not followed are ignored. Quantities stay doubles. An
  // execution with an `exec_id` counted before for the order is ignored; an empty one always
  // counts.
  void on_execution(long order_id, double shares, const std::string& exec_id = {});
  void on_order_status(long order_id, const std::string& status, double filled);
  // The order is dead without executing further: refused, or its request never went out.
  void on_order_dead(long order_id);
  // A sane position from a portfolio update.
  void on_portfolio(const std::string& sym, std::int64_t position);

  // A reconnection's check. The gateway keeps no trace of an order it never read (written just
  // before the connection dropped): after a reconnection, an order neither in the open-order list
  // nor executed, of which the gateway never told anything, is lost; every order not in the list
  // has ended. begin_check forgets what
  // earlier lists showed; on_listed marks an order of the reconnection's open-order list;
  // end_check, once that list and the month's executions are in, ends every followed order not
  // listed and returns the lost ones, in order of their IDs. An entry held for a chain whose
  // transmitting order was lost is never transmitted: listed or not, it has ended too (not
  // returned: the gateway has it). Lost orders are the last ones written, so such a chain is the
  // symbol's newest.
  void begin_check();
  void on_listed(long order_id);
  std::vector<long> end_check();

 private:
  struct Order {
    std::string sym;
    double sign = 1.0;       // +1 buy, -1 sell
    bool exit = false;       // a bracket exit: its end is not waited for
    bool transmits = false;  // the exit that releases its chain's held entry
    bool ended = false;
    bool listed = false;    // in the open-order list since begin_check
    bool told = false;      // the gateway has reported on it: it was read
    double quantity = 0.0;  // 0 when not known
    double executed = 0.0;  // sum of execDetails shares, once per execId
    std::set<std::string> exec_ids;
    double filled = 0.0;  // largest filled count of orderStatus
  };
  struct Symbol {
    std::int64_t reported = 0;  // when the first order was sent
    std::int64_t target = 0;
    std::vector<long> orders;
    std::optional<std::int64_t> portfolio;  // the latest portfolio update since then
  };

  void settle(const std::string& sym);
  // `order` has just ended: a transmitting exit that executed nothing ends the held entry of its
  // chain (sent before it, same symbol) that executed nothing either.
  void on_ended(long order_id, const Order& order);

  std::map<long, Order> _orders;
  std::map<std::string, Symbol> _symbols;
};

}  // namespace quillon
