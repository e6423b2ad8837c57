// Orders in flight per symbol: from the moment the bridge sends orders for a symbol until the
// reported position reflects them, a new signal is compared with the target those orders were sent
// to reach, not with the stale reported position, so that a repeated signal never doubles it.
//
// The reported position reflects them once a portfolio update shows the target, or once every
// order has ended (filled, cancelled, rejected) and, if any of them executed, a portfolio update
// arrived after the last execution. Orders that ended without executing changed nothing, so their
// end alone settles them (the gateway sends no portfolio update for a symbol that never moved).
// Whether an execution is new is judged from both execDetails and orderStatus's filled count, so
// the outcome does not hang on which of the two arrives first.
//
// Only the order that moves the position is tracked: a bracket's entry, or the market order for
// a change; exits are not. Not thread-safe: QuillonApp keeps one under its state lock, written by
// place_signal (main thread) and the order, execution, error and portfolio callbacks (reader).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillon {

// Error codes after which an order is dead at the gateway (refused, never sent, cancelled).
bool order_error_ends_order(int code);

class InFlight {
 public:
  // Order `order_id` is about to be sent for `sym` to reach `target`. Recorded before the request
  // goes out, so that no report about it can come first.
  void on_sent(const std::string& sym, std::int64_t target, long order_id);

  // The target orders in flight are to reach, or nullopt when the reported position counts.
  std::optional<std::int64_t> target(const std::string& sym) const;
  // True while `order_id` is followed here.
  bool tracks(long order_id) const { return orders_.count(order_id) > 0; }

  // Reports about orders; those of orders not followed are ignored. Quantities stay doubles.
  void on_execution(long order_id, double shares);
  void on_order_status(long order_id, const std::string& status, double filled);
  // The order is dead without executing further: refused, or its request never went out.
  void on_order_dead(long order_id);
  // A sane position from a portfolio update.
  void on_portfolio(const std::string& sym, std::int64_t position);

 private:
  struct Order {
    std::string sym;
    bool ended = false;
    double executed = 0.0;  // sum of execDetails shares
    double filled = 0.0;    // largest filled count of orderStatus
  };
  struct Symbol {
    std::int64_t target = 0;
    std::vector<long> orders;
    bool executed = false;                   // some order of it has executed
    bool portfolio_since_execution = false;  // a portfolio update came after the last execution
  };

  void note_progress(Order& order, double known_before);
  void settle(const std::string& sym);
  void drop(const std::string& sym);

  std::map<long, Order> orders_;
  std::map<std::string, Symbol> symbols_;
};

}  // namespace quillon
