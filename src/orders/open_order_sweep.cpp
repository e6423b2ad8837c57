// The stale-order sweep before a bracket entry, and before a held position's change while an open
// order of its symbol may be unknown: ask for the open orders, collect those of the symbol until
// the end of the list (at most `timeout` seconds), then cancel each one. Orders still in flight
// (src/orders/in_flight.h) are not stale and stay. A sweep that saw the whole list and sent every
// cancel leaves no unknown order of the symbol behind, which the order book records.
// The sweep runs on the main thread; the open orders fill its query (orders/open_order_query.h) on
// the reader thread. The end of the list is waited for without any lock, so the reader can report
// it while the sweep waits; the query closes once its list is read or the request failed.
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "broker/refused_request.h"
#include "orders/trader.h"

namespace quillon {
namespace {

constexpr auto PAUSE_AFTER_CANCELS = std::chrono::milliseconds(300);

}  // namespace

int Trader::cancel_open_orders_for(const std::string& sym, double timeout,
                                   std::string_view purpose) {
  OpenOrderQuery query = _orders.open_sweep();
  if (!log_refused(_out, -1, _client.reqOpenOrders())) query.not_asked();
  const bool whole = query.wait_for_end(timeout);

  const std::vector<long> ids = stale_orders(query.close(), sym);

  bool all_cancelled = true;
  for (long oid : ids) {
    _log("Cancelling pending order " + std::to_string(oid) + " for " + sym + " before " +
         std::string(purpose));
    _positions.cancel_requested(oid);
    try {
      log_refused(_out, -1, _client.cancelOrder(oid));
    } catch (const std::exception& e) {
      all_cancelled = false;
      _log("cancelOrder(" + std::to_string(oid) + ") error: " + e.what());
    }
  }
  // Once a whole list was seen and each stale order's cancel went out, nothing of the symbol is
  // left that the bridge does not know, and later changes of its position need no sweep.
  if (whole && all_cancelled) _orders.mark_known(sym);
  if (!ids.empty()) std::this_thread::sleep_for(PAUSE_AFTER_CANCELS);
  return static_cast<int>(ids.size());
}

}  // namespace quillon
