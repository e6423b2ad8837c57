// The order book: the exits of each symbol's last bracket, the symbols none of whose open orders
// can be unknown to the bridge, and the one open-order query under way (the sweep's or the exit
// adoption's) with its end-of-list event. Each order's own life is its record in the position book
// (orders/order_registry.h).
// Lock: its own mutex `_lock` guards every field but the event, which is thread-safe by itself and
// is waited on without it; nothing is called while it is held. Exits and the sweep come from the
// main thread, exit adoption from the main thread at start-up and the watch thread on
// reconnection; open orders and connection closes from the reader thread.
// The gateway's end of an open-order list names no request: so that each end ends the query that
// asked for it, one query runs at a time (a second one waits for its turn, which comes back once
// the first has its list or gave up waiting), and the end of a list whose query gave up waiting is
// skipped.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "broker/event.h"
#include "orders/live_exits.h"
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
  // An exit's cancel failed: it may still be working, and only a sweep can find it again.
  void forget_known(const std::string& sym);

  // --- the sweep's open-order query ------------------------------------------------------------
  // Waits for the turn of the one query, then opens the slot for `sym`; openOrder collects its
  // open orders not in flight. Every open is followed by its close.
  void open_sweep(const std::string& sym);
  // Waits at most `timeout` seconds for the end of the list, without the lock; true when it came.
  bool wait_sweep(double timeout);
  // Closes the slot and returns what it collected; the next query may open.
  std::vector<long> close_sweep();
  // A sweep saw a whole list and sent every cancel: nothing of `sym` is unknown.
  void mark_known(const std::string& sym);

  // --- exit adoption's open-order query ---------------------------------------------------------
  // Waits for the turn of the one query, then opens the slot; openOrder collects the live orders.
  void open_adoption();
  bool wait_adoption(double timeout);
  // Closes the slot and returns the live orders of this client it collected, by order ID; those of
  // other clients go to `others` when given. The next query may open.
  std::vector<LiveOrder> close_adoption(std::vector<LiveOrder>* others = nullptr);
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
  // The turn of the one query: taken by open_*, given back by close_*; `_turn_free` wakes a query
  // waiting for it. Under `_lock`.
  bool _query_open = false;
  std::condition_variable _turn_free;
  // The connection count when the query opened, the connections seen (closes), and the ends still
  // to come on this connection for queries that gave up waiting. Under `_lock`.
  std::uint64_t _query_connection = 0;
  std::uint64_t _connection = 0;
  int _ends_owed = 0;
  // The sweep's slot: the symbol and the IDs collected. Under `_lock`.
  std::optional<std::string> _cancel_query_sym;
  std::vector<long> _cancel_query_ids;
  // The adoption's slot, keyed by order ID (another client's orders apart). Under `_lock`.
  bool _adoption_open = false;
  std::map<long, LiveOrder> _adoption_orders;
  std::map<long, LiveOrder> _adoption_others;
  // The end of the open query's list: set by the reader thread, cleared when a query opens,
  // waited on by the query's thread without `_lock`.
  Event _query_event;

  // Waits for the turn (with `guard` held on `_lock`) and takes it.
  void _take_turn(std::unique_lock<std::mutex>& guard);
  // Gives the turn back; a query whose list did not end leaves its end owed on this connection.
  void _give_turn();
};

}  // namespace quillon
