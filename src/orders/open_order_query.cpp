#include "orders/open_order_query.h"

#include <utility>

namespace quillon {

bool OpenOrderQuery::wait_for_end(double timeout) {
  if (_queries == nullptr) return false;
  {
    std::lock_guard guard(_queries->_lock);
    if (_queries->_not_asked) return false;  // no list is coming
  }
  return _queries->_end.wait_for_seconds(timeout);
}

void OpenOrderQuery::not_asked() {
  if (_queries == nullptr) return;
  std::lock_guard guard(_queries->_lock);
  _queries->_not_asked = true;
}

std::vector<ReportedOrder> OpenOrderQuery::close() {
  if (_queries == nullptr) return {};
  OpenOrderQueries* const queries = std::exchange(_queries, nullptr);
  return queries->_close();
}

OpenOrderQuery OpenOrderQueries::open() {
  std::unique_lock guard(_lock);
  _turn_free.wait(guard, [this] { return !_query_open; });
  _query_open = true;
  _query_connection = _connection;
  _not_asked = false;
  _reported.clear();
  _end.clear();
  return OpenOrderQuery(this);
}

std::vector<ReportedOrder> OpenOrderQueries::_close() {
  std::vector<ReportedOrder> reported;
  {
    std::lock_guard guard(_lock);
    reported.swap(_reported);
    // The list's end is still to come on this connection: it must not end the next query. A
    // request that never went out asked for none: counted, it would swallow the end of the next
    // connection's first list, and every list's after it.
    if (!_end.is_set() && !_not_asked && _query_connection == _connection) ++_ends_owed;
    _query_open = false;
  }
  _turn_free.notify_one();
  return reported;
}

void OpenOrderQueries::on_open_order(long order_id, const tws::Contract& contract,
                                     const tws::Order& order, const tws::OrderState& state,
                                     bool in_flight) {
  ReportedOrder reported{
      LiveOrder{order_id, contract.symbol, order.orderType, order.ocaGroup, order.parentId,
                order.action, order.totalQuantity, order.clientId,
                contract.lastTradeDateOrContractMonth.substr(0, 6),
                order.orderType == "STP" ? order.auxPrice : 0.0},
      state.status, in_flight};
  std::lock_guard guard(_lock);
  if (_query_open) _reported.push_back(std::move(reported));
}

void OpenOrderQueries::on_open_order_end() {
  std::lock_guard guard(_lock);
  // The end of a list whose query gave up waiting.
  if (_ends_owed > 0) {
    --_ends_owed;
    return;
  }
  if (_query_open) _end.set();
}

void OpenOrderQueries::expect_unqueried_list() {
  std::lock_guard guard(_lock);
  ++_ends_owed;
}

void OpenOrderQueries::unqueried_list_not_asked() {
  std::lock_guard guard(_lock);
  if (_ends_owed > 0) --_ends_owed;
}

void OpenOrderQueries::on_connection_closed() {
  std::lock_guard guard(_lock);
  ++_connection;
  _ends_owed = 0;
}

}  // namespace quillon
