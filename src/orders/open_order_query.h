// The gateway's open-order queries, one at a time: the end of an open-order list names no request,
// so that each end ends the query that asked for it, a second query waits for its turn (which comes
// back once the first has its list or gave up waiting), and the end of a list whose query gave up
// waiting is skipped. A query collects every open order reported while it is open.
// Threads: the main thread (the sweep, exit adoption at start-up) and the watch thread (exit
// adoption on reconnection) open queries; the reader thread feeds open orders, ends and connection
// closes. Lock: `_lock` guards every field but `_end`, which is thread-safe by itself and is
// waited on without `_lock`; nothing is called and nothing waited for while `_lock` is held, but
// for the turn's own condition variable and the setting, clearing and testing of `_end`.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "broker/event.h"
#include "orders/live_exits.h"
#include "tws/records.h"

namespace quillon {

// One open order as a query's list reported it.
struct ReportedOrder {
  LiveOrder order;
  std::string status;
  bool in_flight = false;  // the position book follows the order (it is not stale)
};

class OpenOrderQueries;

// An open query, holding the turn: its destructor closes it, so that neither a request that throws
// nor a time-out leaves the turn taken. Used by the thread that opened it.
class OpenOrderQuery {
 public:
  OpenOrderQuery(OpenOrderQuery&& other) noexcept : _queries(other._queries) {
    other._queries = nullptr;
  }
  OpenOrderQuery& operator=(OpenOrderQuery&&) = delete;
  OpenOrderQuery(const OpenOrderQuery&) = delete;
  OpenOrderQuery& operator=(const OpenOrderQuery&) = delete;
  ~OpenOrderQuery() { close(); }

  // Waits at most `timeout` seconds for the end of the list, without the queries' lock; true when
  // it came (a timeout of zero or less only tests it).
  bool wait_for_end(double timeout);
  // Our client refused the query's request (no connection): no list will come. The wait then
  // ends at once, and closing owes no end to this connection or the next.
  void not_asked();
  // Closes the query and returns the open orders it collected, in the order reported; the next
  // query may open. A list that did not end leaves its end owed on this connection. Closing again
  // returns nothing.
  std::vector<ReportedOrder> close();

 private:
  friend class OpenOrderQueries;
  explicit OpenOrderQuery(OpenOrderQueries* queries) : _queries(queries) {}

  OpenOrderQueries* _queries;  // nullptr once closed
};

class OpenOrderQueries {
 public:
  OpenOrderQueries() = default;
  OpenOrderQueries(const OpenOrderQueries&) = delete;
  OpenOrderQueries& operator=(const OpenOrderQueries&) = delete;

  // Waits for the turn of the one query and opens it. Every query must be closed before this
  // component goes away.
  OpenOrderQuery open();

  // --- the gateway's open-order lists, reader thread --------------------------------------------
  // Collected by the open query, if any; `in_flight` as in ReportedOrder.
  void on_open_order(long order_id, const tws::Contract& contract, const tws::Order& order,
                     const tws::OrderState& state, bool in_flight);
  void on_open_order_end();
  // The connection is gone: the ends of lists asked for on it will never come.
  void on_connection_closed();
  // Before a list is asked for outside any query (the reader thread's, for an order an error left
  // unclear): one end is skipped, so that no query is ended by it. Whichever of two lists ends
  // first is skipped, and the query still collects every open order while it is open.
  void expect_unqueried_list();
  // That list's request was refused by our client: its end is not owed after all.
  void unqueried_list_not_asked();

 private:
  friend class OpenOrderQuery;
  std::vector<ReportedOrder> _close();

  std::mutex _lock;
  // The turn of the one query: taken by open, given back by close; `_turn_free` wakes a query
  // waiting for it. Under `_lock`.
  bool _query_open = false;
  std::condition_variable _turn_free;
  // The connection count when the query opened, the connections seen (closes), and the ends still
  // to come on this connection for queries that gave up waiting. Under `_lock`.
  std::uint64_t _query_connection = 0;
  std::uint64_t _connection = 0;
  int _ends_owed = 0;
  // The open query's request was refused (not_asked). Under `_lock`.
  bool _not_asked = false;
  // The open orders reported to the open query. Under `_lock`.
  std::vector<ReportedOrder> _reported;
  // The end of the open query's list: set by the reader thread, cleared when a query opens,
  // waited on by the query's thread without `_lock`.
  Event _end;
};

}  // namespace quillon
