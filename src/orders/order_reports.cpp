// The thin calls between QuillonApp and its order records: the orders in flight
// (src/orders/in_flight.h), recorded before an order is sent, and the order fates
// (src/orders/order_fates.h), orders and cancels registered by place_signal on the main thread.
// Error and orderStatus reports are fed to both on the reader thread (our client's own "not sent"
// reports arrive on the main thread, inside placeOrder). `_lock` is held only around each call into
// the records, never across a request; the lines for the host are written after it is released.
#include <exception>
#include <string>
#include <vector>

#include "broker/messages.h"
#include "broker/quillon_app.h"

namespace quillon {

std::optional<std::string> QuillonApp::_place_tracked(const std::string& sym,
                                                      std::optional<std::int64_t> reported,
                                                      std::int64_t target_qty, long oid,
                                                      const tws::Contract& contract,
                                                      const tws::Order& order) {
  {
    std::lock_guard guard(_lock);
    if (reported) {
      _in_flight.on_sent(sym, *reported, target_qty, oid, order.action == "BUY");
    } else {
      _in_flight.on_exit_sent(sym, oid, order.action == "BUY");
    }
  }
  std::optional<std::string> not_sent;
  try {
    not_sent = _send_order(oid, contract, order);
  } catch (const std::exception&) {
    // Never sent: nothing can come of it.
    std::lock_guard guard(_lock);
    _in_flight.on_order_dead(oid);
    throw;
  }
  if (not_sent) {
    std::lock_guard guard(_lock);
    _in_flight.on_order_dead(oid);
  }
  return not_sent;
}

void QuillonApp::_order_placed(const PlacedOrder& order) {
  std::lock_guard guard(_lock);
  _order_fates.placed(order);
}

void QuillonApp::_order_cancel_requested(long id) {
  std::lock_guard guard(_lock);
  _order_fates.cancel_requested(id);
}

std::optional<std::string> QuillonApp::_order_not_sent(long id) {
  std::lock_guard guard(_lock);
  return _order_fates.not_sent(id);
}

std::string QuillonApp::_describe_order(long id) {
  std::lock_guard guard(_lock);
  return _order_fates.describe(id);
}

void QuillonApp::_order_error(long id, int code, const std::string& text) {
  std::vector<std::string> lines;
  {
    std::lock_guard guard(_lock);
    lines = _order_fates.on_error(id, code, text);
  }
  _report_order_lines(lines);
}

void QuillonApp::orderStatus(long orderId, const std::string& status, double filled,
                             double /*remaining*/, double /*avgFillPrice*/, long long /*permId*/,
                             long /*parentId*/, double /*lastFillPrice*/, int /*clientId*/,
                             const std::string& /*whyHeld*/, double /*mktCapPrice*/) {
  std::vector<std::string> lines;
  {
    std::lock_guard guard(_lock);
    _in_flight.on_order_status(orderId, status, filled);
    lines = _order_fates.on_status(orderId, status, filled);
  }
  _report_order_lines(lines);
}

void QuillonApp::_report_order_lines(const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    _emit(status_message("error", line));
    _log(line);
  }
}

std::optional<std::string> QuillonApp::_send_order(long id, const tws::Contract& contract,
                                                   const tws::Order& order) {
  placeOrder(id, contract, order);
  return _order_not_sent(id);
}

}  // namespace quillon
