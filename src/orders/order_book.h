// The order book: the exits of each symbol's last bracket, the symbols none of whose open orders
// can be unknown to the bridge, and the open-order queries of the sweep and of exit adoption
// (orders/open_order_query.h). Each order's own life is its record in the position book
// (orders/order_registry.h).
// Lock: its own mutex `_lock` guards every field but the queries (with a lock of their own,
// called without it); nothing is called while it is held. Exits and the sweep come from the main
// thread, exit adoption from the main thread at start-up and the watch thread on reconnection;
// open orders and connection closes from the reader thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "orders/live_exits.h"
#include "orders/open_order_query.h"
#include "tws/records.h"

namespace quillon {

class OrderBook {
 public:
  // `client_id`: only this client's open orders can be our bracket exits.
  explicit OrderBook(int client_id) : _client_id(client_id) {}
  OrderBook(const OrderBook&) = delete;
  OrderBook& operator=(const OrderBook&) = delete;

  // --- the last bracket's exits and the symbols whose open orders are all known ---------------
  // (stop, end-of-day) of the bracket just entered for `sym`.
  void record_exits(const std::string& sym, long stop_id, long eod_id);
  struct TakenExits {
    std::optional<std::pair<long, long>> exits;  // (stop, end-of-day), now forgotten
    bool orders_known = false;
  };
  // A position change of `sym`: its recorded exits, taken out, and whether its open orders are
  // all known.
  TakenExits take_exits(const std::string& sym);
  // (stop, end-of-day) recorded for `sym`, left in place.
  std::optional<std::pair<long, long>> recorded_exits(const std::string& sym) const;
  // The exits (stop, end-of-day) of `sym` are being cancelled since their position is gone: they
  // are forgotten when they are the ones recorded, so that no later change cancels them again.
  void forget_exits(const std::string& sym, long stop_id, long eod_id);
  // An exit's cancel failed: it may still be working, and only a sweep can find it again.
  void forget_known(const std::string& sym);

  // --- the sweep's open-order query ------------------------------------------------------------
  // Waits for the turn of the one query and opens it; it collects the open orders reported until
  // it closes, and stale_orders picks those the sweep cancels.
  OpenOrderQuery open_sweep();
  // A sweep saw a whole list and sent every cancel: nothing of `sym` is unknown.
  void mark_known(const std::string& sym);

  // --- exit adoption's open-order queries -------------------------------------------------------
  // Waits for the turn of the one query and opens it, as open_sweep; what is recorded from now on
  // is newer than its list (see adopt).
  OpenOrderQuery open_adoption();
  // The live orders of this client in a query's list, by order ID, each as last reported; those
  // of other clients go to `others` when given.
  std::vector<LiveOrder> live_orders(const std::vector<ReportedOrder>& reported,
                                     std::vector<LiveOrder>* others = nullptr) const;
  // Makes the bracket-exit map name exactly the adopted exits; the known symbols are those of
  // `contracts` without unaccounted orders when the list was `whole`, else none. Exits recorded
  // and symbols swept since the adoption opened are newer than its list and stay.
  void adopt(const ExitFinding& finding, bool whole, const std::vector<std::string>& contracts);

  // --- the gateway's open-order list, reader thread ---------------------------------------------
  // `in_flight`: the position book follows the order (it is not stale).
  void on_open_order(long order_id, const tws::Contract& contract, const tws::Order& order,
                     const tws::OrderState& state, bool in_flight);
  void on_open_order_end();
  // The connection is gone: the ends of lists asked for on it will never come.
  void on_connection_closed();
  // Before a list is asked for outside any query (see OpenOrderQueries::expect_unqueried_list).
  void expect_unqueried_list() { _queries.expect_unqueried_list(); }
  void unqueried_list_not_asked() { _queries.unqueried_list_not_asked(); }

 private:
  const int _client_id;
  mutable std::mutex _lock;
  // (stop, end-of-day) per symbol: written by the bracket entry, taken out by a position change,
  // replaced by exit adoption. Under `_lock`.
  // Each entry carries the stamp of its writing (see `_stamp`).
  struct Exits {
    std::pair<long, long> ids;
    std::uint64_t stamp = 0;
  };
  std::map<std::string, Exits> _bracket_exits;
  // Symbols none of whose open orders of this client can be unknown to the bridge (each is a
  // recorded exit or an order sent in this session): filled by exit adoption from a whole list and
  // by a sweep that saw the whole list; a symbol leaves it when an exit's cancel fails. A held
  // position's change sweeps first only when its symbol is not in it. Under `_lock`.
  // By symbol, with the stamp of its marking.
  std::map<std::string, std::uint64_t> _orders_known;
  // Counts the writes of exits and known symbols, so that adoption keeps those newer than its
  // list; `_adoption_since` is the count when the adoption opened. Under `_lock`.
  std::uint64_t _stamp = 0;
  std::uint64_t _adoption_since = 0;
  // The one open-order query at a time, with its own lock; called without `_lock`.
  OpenOrderQueries _queries;
};

// The open orders of `sym` in a query's list that the sweep cancels, in the order reported: those
// not done and not in flight.
std::vector<long> stale_orders(const std::vector<ReportedOrder>& reported, const std::string& sym);

}  // namespace quillon
