// Adopting the live exits of our brackets once connected: after a restart of the bridge the
// bracket-exit map is empty while the last bracket's stop and end-of-day exit still work at the
// gateway, and after a gateway restart it may name exits that are gone. The open-order list says
// which exits are live; the map is made to name exactly those.
// Runs on the main thread at start-up and on the reconnecting thread after a reconnection, while
// signals are not yet taken; openOrder and openOrderEnd fill the adoption slot on the reader
// thread.
#include <string>
#include <utility>
#include <vector>

#include "broker/quillon_app.h"
#include "orders/live_exits.h"

namespace quillon {

void QuillonApp::_adopt_live_exits(double timeout) {
  {
    std::lock_guard guard(_lock);
    _adoption_open = true;
    _adoption_orders.clear();
  }
  _adoption_event.clear();
  reqOpenOrders();
  const bool whole = _adoption_event.wait_for_seconds(timeout);

  std::vector<LiveOrder> open_orders;
  {
    std::lock_guard guard(_lock);
    for (auto& [id, order] : _adoption_orders) open_orders.push_back(std::move(order));
    _adoption_orders.clear();
    _adoption_open = false;
  }
  if (!whole) {
    _log("The open-order list did not end within " + std::to_string(static_cast<int>(timeout)) +
         " s; exits adopted from the orders reported so far");
  }
  const ExitFinding finding = find_live_exits(open_orders);
  {
    std::lock_guard guard(_lock);
    _bracket_exits.clear();
    for (const auto& [sym, exits] : finding.adopted) {
      _bracket_exits[sym] = {exits.stop_id, exits.eod_id};
    }
    // A list cut short may hide any symbol's orders: then every symbol is swept before its next
    // change, until a sweep of its own has seen a whole list.
    _orders_known.clear();
    if (whole) {
      for (const auto& sym : _settings.CONTRACTS) {
        if (finding.unaccounted.count(sym) == 0) _orders_known.insert(sym);
      }
    }
  }
  for (const auto& [sym, exits] : finding.adopted) {
    _log("Adopted live bracket exits for " + sym + ": stop=" + std::to_string(exits.stop_id) +
         " eod=" + std::to_string(exits.eod_id) + " oca=" + exits.oca_group);
  }
  for (const auto& [sym, why] : finding.not_adopted) {
    _log("Live exits for " + sym + " not adopted (" + why +
         "); its open orders are cancelled before the next change of position");
  }
}

}  // namespace quillon
