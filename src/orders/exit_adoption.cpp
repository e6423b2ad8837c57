// Adopting the live exits of our brackets once connected: after a restart of the bridge the
// bracket-exit map is empty while the last bracket's stop and end-of-day exit still work at the
// gateway, and after a gateway restart it may name exits that are gone. The open-order list says
// which exits are live; the map is made to name exactly those.
// Runs on the main thread at start-up and on the reconnecting thread after a reconnection, while
// signals are not yet taken; the open orders fill the order book's adoption slot on the reader
// thread.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/messages.h"
#include "orders/live_exits.h"
#include "orders/trader.h"

namespace quillon {

void Trader::adopt_live_exits(double timeout) {
  _orders.open_adoption();
  try {
    _client.reqOpenOrders();
  } catch (...) {
    _orders.close_adoption();
    throw;
  }
  const bool whole = _orders.wait_adoption(timeout);

  const std::vector<LiveOrder> open_orders = _orders.close_adoption();
  if (!whole) {
    _log("The open-order list did not end within " + std::to_string(static_cast<int>(timeout)) +
         " s; exits adopted from the orders reported so far");
  }
  const ExitFinding finding = find_live_exits(open_orders);
  _orders.adopt(finding, whole, _settings.CONTRACTS);
  for (const auto& [sym, exits] : finding.adopted) {
    _log("Adopted live bracket exits for " + sym + ": stop=" + std::to_string(exits.stop_id) +
         " eod=" + std::to_string(exits.eod_id) + " oca=" + exits.oca_group);
    // Their cancel or refusal from now on reaches the host like that of the bridge's own exits.
    for (const LiveOrder& o : open_orders) {
      if (o.order_id != exits.stop_id) continue;
      _orders.follow_adopted(sym, exits, o.action, static_cast<std::int64_t>(o.quantity));
    }
  }
  for (const auto& [sym, why] : finding.not_adopted) {
    _log("Live exits for " + sym + " not adopted (" + why +
         "); its open orders are cancelled before the next change of position");
    // A held position with a lone exit has lost its stop while the bridge was away (or the
    // gateway restarted): the host hears of it as of a stop lost under its eyes.
    const std::int64_t held = _positions.snapshot(sym).reported;
    const std::string line =
        held != 0 ? sym + " position " + std::to_string(held) +
                        " has no working stop (its live exits were not adopted: " + why + ")"
                  : "Live exits for " + sym + " not adopted (" + why + ")";
    _emit(status_message("error", line));
  }
}

}  // namespace quillon
