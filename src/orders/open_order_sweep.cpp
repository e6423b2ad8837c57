// The stale-order sweep before a bracket entry, and before a held position's change while an open
// order of its symbol may be unknown: ask for the open orders, collect those of the symbol until
// the end of the list (at most `timeout` seconds), then cancel each one. Orders still in flight
// (src/orders/in_flight.h) are not stale and stay. A sweep that saw the whole list and sent every
// cancel leaves no unknown order of the symbol behind, which `_orders_known` records.
// The sweep runs on the main thread; openOrder and openOrderEnd on the reader thread. The query
// slot (_cancel_query_sym, _cancel_query_ids) is under `_lock`; the end-of-list event is set and
// waited on without it, so openOrder can take the lock while the sweep waits.
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "broker/quillon_app.h"

namespace quillon {
namespace {

constexpr auto PAUSE_AFTER_CANCELS = std::chrono::milliseconds(300);

bool counts_as_open(const std::string& status) {
  return status != "Filled" && status != "Cancelled" && status != "Inactive";
}

}  // namespace

int QuillonApp::_cancel_open_orders_for(const std::string& sym, double timeout,
                                        std::string_view purpose) {
  {
    std::lock_guard guard(_lock);
    _cancel_query_sym = sym;
    _cancel_query_ids.clear();
  }
  _cancel_query_event.clear();

  try {
    reqOpenOrders();
  } catch (...) {
    std::lock_guard guard(_lock);
    _cancel_query_sym.reset();
    _cancel_query_ids.clear();
    throw;
  }
  const bool whole = _cancel_query_event.wait_for_seconds(timeout);

  std::vector<long> ids;
  {
    std::lock_guard guard(_lock);
    ids.swap(_cancel_query_ids);
    _cancel_query_sym.reset();
  }

  bool all_cancelled = true;
  for (long oid : ids) {
    _log("Cancelling pending order " + std::to_string(oid) + " for " + sym + " before " +
         std::string(purpose));
    _order_cancel_requested(oid);
    try {
      cancelOrder(oid);
    } catch (const std::exception& e) {
      all_cancelled = false;
      _log("cancelOrder(" + std::to_string(oid) + ") error: " + e.what());
    }
  }
  // Once a whole list was seen and each stale order's cancel went out, nothing of the symbol is
  // left that the bridge does not know, and later changes of its position need no sweep.
  if (whole && all_cancelled) {
    std::lock_guard guard(_lock);
    _orders_known.insert(sym);
  }
  if (!ids.empty()) std::this_thread::sleep_for(PAUSE_AFTER_CANCELS);
  return static_cast<int>(ids.size());
}

void QuillonApp::openOrder(long orderId, const tws::Contract& contract, const tws::Order& order,
                           const tws::OrderState& orderState) {
  std::lock_guard guard(_lock);
  // An order still in flight is not stale: the new entry was computed from the position it is
  // to reach, so cancelling it would leave the entry on top of the old position.
  if (_cancel_query_sym && contract.symbol == *_cancel_query_sym &&
      counts_as_open(orderState.status) && !_in_flight.tracks(orderId)) {
    _cancel_query_ids.push_back(orderId);
  }
  if (_adoption_open) {
    // The latest report of an order wins; one that is done no longer protects anything.
    if (counts_as_open(orderState.status) && order.clientId == _settings.IB_CLIENT_ID) {
      _adoption_orders[orderId] =
          LiveOrder{orderId, contract.symbol, order.orderType, order.ocaGroup, order.parentId};
    } else {
      _adoption_orders.erase(orderId);
    }
  }
}

void QuillonApp::openOrderEnd() {
  _cancel_query_event.set();
  _adoption_event.set();
}

}  // namespace quillon
