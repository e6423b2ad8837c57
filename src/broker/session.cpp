// The connection lifecycle of QuillonApp: connect and wait for the first order ID, subscribe,
// report gateway errors, the account identity with its P&L subscription, a closed connection,
// shutdown, and order-ID allocation.
// connect_and_run, shutdown and _next_id run on the main thread; the callbacks on the reader thread
// (error also on the main thread, for a failed connect or a request while disconnected).
#include <chrono>
#include <exception>
#include <string>

#include "broker/gateway_error.h"
#include "broker/messages.h"
#include "broker/quillon_app.h"
#include "host/ascii.h"

namespace quillon {

namespace {

constexpr auto kOrderIdWait = std::chrono::seconds(10);

constexpr std::string_view kConnectedMessage =
    "Connected to IB Gateway. Waiting for account value\u2026";
constexpr std::string_view kTimedOutMessage = "Timed out waiting for IB connection";

}  // namespace

bool QuillonApp::connect_and_run() {
  _log("Connecting to " + _settings.IB_HOST + ":" + std::to_string(_settings.IB_PORT) +
       " clientId=" + std::to_string(_settings.IB_CLIENT_ID));
  // The wait runs its full 10 seconds even when no order ID can come any more (nothing listens,
  // the handshake is refused, the connection ends first): a host that restarts the bridge after
  // every exit with status 1 then retries every 10 seconds, not every few milliseconds, while the
  // user is still starting the gateway.
  if (connect(_settings.IB_HOST, _settings.IB_PORT, _settings.IB_CLIENT_ID)) {
    _reader = std::thread([this] { _reader_main(); });
  }
  const bool have_order_id = _order_id_event.wait_for(kOrderIdWait);
  if (!have_order_id) {
    _emit(status_message("error", kTimedOutMessage));
    return false;
  }
  reqAccountUpdates(true, "");
  {
    std::lock_guard guard(_lock);
    _req_map.clear();
  }
  _subscribe_ticks();
  _request_month_executions();
  _adopt_live_exits();
  _start_watch();
  return true;
}

void QuillonApp::nextValidId(long orderId) {
  std::optional<long> kept;
  {
    std::lock_guard guard(_lock);
    kept = _next_order_id.on_next_valid_id(orderId);
  }
  _gateway_connected = true;
  _order_id_event.set();
  _emit_status("connected", kConnectedMessage);
  _log("nextValidId=" + std::to_string(orderId));
  if (kept) {
    _log("nextValidId " + std::to_string(orderId) + " is below the next order ID " +
         std::to_string(*kept) + ", which stays: an ID already used is never sent again");
  }
}

void QuillonApp::error(long reqId, int errorCode, const std::string& errorString,
                       const std::string& /*advancedOrderRejectJson*/) {
  // A reconnection attempt that cannot connect says why in its own one line.
  if (_reconnect_attempt.load() && reqId == -1 && (errorCode == 502 || errorCode == 506)) {
    std::lock_guard guard(_lock);
    _attempt_failure = errorString;
    return;
  }
  if (reqId > 0 && order_error_ends_order(errorCode)) {
    std::lock_guard guard(_lock);
    _in_flight.on_order_dead(reqId);
  }
  const GatewayErrorClass cls = classify_gateway_error(errorCode);
  _log(gateway_error_log_line(cls, reqId, errorCode, errorString));
  if (cls == GatewayErrorClass::ConnectivityError) {
    _emit(status_message("error", gateway_error_status_message(errorCode, errorString)));
  }
  // A report about an order the bridge placed may end that order: the host must hear of it.
  if (reqId > 0) _order_error(reqId, errorCode, errorString);
}

void QuillonApp::managedAccounts(const std::string& accountsList) {
  const std::string_view list = accountsList;
  const std::string account(ascii::trim(list.substr(0, list.find(','))));
  {
    std::lock_guard guard(_lock);
    _account_id = account;
  }
  _log("Account ID: " + account + " \u2014 subscribing to real-time P&L");
  try {
    reqPnL(static_cast<int>(_pnl_req_id), account, "");
  } catch (const std::exception& e) {
    _log(std::string("reqPnL error: ") + e.what());
  }
}

void QuillonApp::connectionClosed() {
  _gateway_connected = false;
  _close_reported.test_and_set();
  if (_settings.IB_RECONNECT && !_shutting_down.test()) _resuming = true;
  if (_shutting_down.test()) {
    _emit_status("stopped", "Disconnected from IB Gateway");
  } else {
    _emit_status("error", "Connection to IB Gateway closed");
  }
}

void QuillonApp::shutdown() {
  if (_shutting_down.test_and_set()) return;
  _watch_stop.set();  // no reconnection from now on
  // Every step is tried whatever the others gave, and nothing escapes: the host may have closed
  // its ends already, so even the diagnostic and the final status may fail to be written.
  const auto quietly = [](auto&& step) {
    try {
      step();
    } catch (const std::exception&) {
    }
  };
  quietly([&] { _log("Disconnecting from IB Gateway\u2026"); });
  quietly([&] { reqAccountUpdates(false, ""); });
  std::string account;
  {
    std::lock_guard guard(_lock);
    account = _account_id;
  }
  if (!account.empty()) quietly([&] { cancelPnL(static_cast<int>(_pnl_req_id)); });
  // The client reports a close once per connection. When the gateway has closed it already, the
  // disconnect reports nothing, so the "stopped" status is reported here.
  const bool closed_before = _close_reported.test();
  try {
    disconnect();
  } catch (const std::exception& e) {
    quietly([&] { _log(std::string("Error during disconnect: ") + e.what()); });
  }
  if (closed_before) quietly([&] { connectionClosed(); });
}

long QuillonApp::_next_id() {
  return _next_ids(1);
}

long QuillonApp::_next_ids(int count) {
  std::lock_guard guard(_lock);
  return _next_order_id.take(count);
}

}  // namespace quillon
