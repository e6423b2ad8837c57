// QuillonApp's side of the orders in flight (src/orders/in_flight.h): recording an order before it
// is sent, and the order status reports that help tell when the reported position reflects it.
// _place_tracked runs on the main thread, orderStatus on the reader thread; both take `_lock` only
// around the in-flight record, never across the request.
#include <exception>

#include "broker/quillon_app.h"

namespace quillon {

void QuillonApp::_place_tracked(const std::string& sym, std::optional<std::int64_t> reported,
                                std::int64_t target_qty, long oid, const tws::Contract& contract,
                                const tws::Order& order) {
  {
    std::lock_guard guard(_lock);
    if (reported) {
      _in_flight.on_sent(sym, *reported, target_qty, oid, order.action == "BUY");
    } else {
      _in_flight.on_exit_sent(sym, oid, order.action == "BUY");
    }
  }
  try {
    placeOrder(oid, contract, order);
  } catch (const std::exception&) {
    // Never sent: nothing can come of it.
    std::lock_guard guard(_lock);
    _in_flight.on_order_dead(oid);
    throw;
  }
}

void QuillonApp::orderStatus(long orderId, const std::string& status, double filled,
                             double /*remaining*/, double /*avgFillPrice*/, long long /*permId*/,
                             long /*parentId*/, double /*lastFillPrice*/, int /*clientId*/,
                             const std::string& /*whyHeld*/, double /*mktCapPrice*/) {
  std::lock_guard guard(_lock);
  _in_flight.on_order_status(orderId, status, filled);
}

}  // namespace quillon
