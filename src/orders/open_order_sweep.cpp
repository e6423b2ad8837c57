// The stale-order sweep before a bracket entry, and before a held position's change while an open
// order of its symbol may be unknown: ask for the open orders, collect those of the symbol until
// the end of the list (at most `timeout` seconds), then cancel each one. Orders still in flight
// (src/orders/in_flight.h) are not stale and stay. A sweep that saw the whole list and sent every
// cancel leaves no unknown order of the symbol behind, which the order book records.
// The sweep runs on the main thread; the open orders fill the order book's query slot on the
// reader thread. The end-of-list event is waited on without the order book's lock, so the reader
// can take it while the sweep waits.
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "orders/trader.h"

namespace quillon {
namespace {

constexpr auto PAUSE_AFTER_CANCELS = std::chrono::milliseconds(300);

}  // namespace

int Trader::cancel_open_orders_for(const std::string& sym, double timeout,
                                   std::string_view purpose) {
  _orders.open_sweep(sym);

  try {
    _client.reqOpenOrders();
  } catch (...) {
    _orders.close_sweep();
    throw;
  }
  const bool whole = _orders.wait_sweep(timeout);

  const std::vector<long> ids = _orders.close_sweep();

  bool all_cancelled = true;
  for (long oid : ids) {
    _log("Cancelling pending order " + std::to_string(oid) + " for " + sym + " before " +
         std::string(purpose));
    _positions.cancel_requested(oid);
    try {
      _client.cancelOrder(oid);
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
