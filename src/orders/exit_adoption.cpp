// Adopting the live exits of our brackets once connected: after a restart of the bridge the
// bracket-exit map is empty while the last bracket's stop and end-of-day exit still work at the
// gateway, and after a gateway restart it may name exits that are gone. The open-order list says
// which exits are live; the map is made to name exactly those.
// Runs on the main thread at start-up and on the reconnecting thread after a reconnection, while
// signals are not yet taken; the open orders fill the order book's adoption slot on the reader
// thread.
#include <string>
#include <utility>
#include <vector>

#include "account/ledger_format.h"
#include "orders/live_exits.h"
#include "orders/trader.h"

namespace quillon {

void Trader::adopt_live_exits(double timeout) {
  _orders.open_adoption();
  _client.reqOpenOrders();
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
    _name_adopted_bracket(sym, exits.stop_id);
  }
  for (const auto& [sym, why] : finding.not_adopted) {
    _log("Live exits for " + sym + " not adopted (" + why +
         "); its open orders are cancelled before the next change of position");
  }
}

void Trader::_name_adopted_bracket(const std::string& sym, long stop_id) {
  if (!_journal) return;
  try {
    const auto bracket =
        _journal->bracket_of(_session.account_id(), _settings.IB_CLIENT_ID, stop_id);
    if (!bracket) {
      _log("The adopted exits of " + sym + " are not in the journal");
      return;
    }
    _log("The adopted exits of " + sym + " belong to the bracket of entry " +
         std::to_string(bracket->entry_id) + ", sent " + fill_timestamp(bracket->sent));
  } catch (const journal::JournalUnavailable& e) {
    _log(std::string("The adopted exits of ") + sym + " cannot be looked up: " + e.what());
  }
}

}  // namespace quillon
