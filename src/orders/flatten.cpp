// The person's flatten (`quillon halt --flatten`): every working order of this client ID is
// cancelled, then every position of CONTRACTS is closed by a close signal of the bridge's own,
// with the usual lines. Run by the trading-state watch, never beside place_signal (its caller
// serializes the two). No lock is held here: each component takes its own for one step.
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "broker/refused_request.h"
#include "host/intake_loop.h"
#include "host/messages.h"
#include "orders/order_status.h"
#include "orders/trader.h"

namespace quillon {
namespace {

using namespace std::chrono;

constexpr auto PAUSE_AFTER_CANCELS = milliseconds(300);
// How long the closes wait for orders in flight (an entry whose cancel may come too late) to end.
constexpr auto IN_FLIGHT_WAIT = seconds(5);
constexpr auto IN_FLIGHT_POLL = milliseconds(50);

}  // namespace

bool Trader::flatten() {
  if (!_session.connected_to_gateway() || !_positions.positions_known()) return false;
  _log("Flattening (quillon halt --flatten): cancelling every working order of client " +
       std::to_string(_settings.IB_CLIENT_ID) + " and closing every position of CONTRACTS");

  // The recorded exits first: they are known without a round trip, and no later change may
  // cancel them again.
  std::set<long> cancelled;
  const auto cancel = [&](long oid) {
    cancelled.insert(oid);
    _positions.cancel_requested(oid);
    try {
      log_refused(_out, -1, _client.cancelOrder(oid));
    } catch (const std::exception& e) {
      _log("cancelOrder(" + std::to_string(oid) + ") error: " + e.what());
    }
  };
  for (const std::string& sym : _settings.CONTRACTS) {
    if (const auto exits = _orders.take_exits(sym).exits) {
      _log("Cancelling bracket exits for " + sym + ": stop=" + std::to_string(exits->first) +
           " eod=" + std::to_string(exits->second));
      cancel(exits->first);
      cancel(exits->second);
    }
  }
  // Then everything else the gateway lists as working for this client, in flight or not, on any
  // symbol.
  OpenOrderQuery query = _orders.open_sweep();
  log_refused(_out, -1, _client.reqOpenOrders());
  if (!query.wait_for_end(3.0)) {
    _log("Flattening: the open-order list did not end within 3 s; cancelling the orders listed");
  }
  for (const ReportedOrder& r : query.close()) {
    if (order_finished(r.status) || r.order.client_id != _settings.IB_CLIENT_ID) continue;
    if (cancelled.count(r.order.order_id) != 0) continue;
    _log("Cancelling order " + std::to_string(r.order.order_id) + " for " + r.order.symbol +
         " to flatten");
    cancel(r.order.order_id);
    _orders.forget_known(r.order.symbol);
  }
  if (!cancelled.empty()) std::this_thread::sleep_for(PAUSE_AFTER_CANCELS);

  // A close computed from an entry still in flight would miss what it fills (or sell what its
  // cancel kept from filling): the closes wait until the records have ended.
  const auto deadline = steady_clock::now() + IN_FLIGHT_WAIT;
  const auto any_in_flight = [&] {
    for (const std::string& sym : _settings.CONTRACTS) {
      if (_positions.snapshot(sym).in_flight) return true;
    }
    return false;
  };
  while (any_in_flight() && steady_clock::now() < deadline)
    std::this_thread::sleep_for(IN_FLIGHT_POLL);

  _flattening = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{_flattening};
  for (const std::string& sym : _settings.CONTRACTS) {
    json::Object close;
    close.emplace_back("contract", json::Value(sym));
    close.emplace_back("position", json::Value(0));
    try {
      place_signal(json::Value(std::move(close)));
    } catch (const ReportedFailure& e) {
      _log("Flattening " + sym + ": " + e.what());
    } catch (const std::exception& e) {
      _log("Flattening " + sym + " failed: " + e.what());
      _emit(status_message(status_kind::FLATTEN_FAILED,
                           "Flattening " + sym + " failed: " + e.what(), sym));
    }
  }
  return true;
}

}  // namespace quillon
