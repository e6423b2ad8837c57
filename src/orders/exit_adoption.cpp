// Adopting the live exits of our brackets once connected: after a restart of the bridge the
// bracket-exit map is empty while the last bracket's stop and end-of-day exit still work at the
// gateway, and after a gateway restart it may name exits that are gone. The open-order list says
// which exits are live; the map is made to name exactly those, except exits whose position was
// closed or reversed meanwhile (orders/exits_without_position.h): those are cancelled, never
// adopted. Then every client's open orders are listed, and those of another client ID on our
// symbols are reported to the host.
// Runs on the main thread at start-up and on the reconnecting thread after a reconnection, while
// new signals are not taken (one already under way may still run: its sweep and the adoption take
// turns at the order book); the open orders fill the adoption's query on the reader thread.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "account/ledger_format.h"
#include "broker/refused_request.h"
#include "host/messages.h"
#include "orders/exits_without_position.h"
#include "orders/live_exits.h"
#include "orders/trader.h"

namespace quillon {

namespace {

// "SELL 2 STP"
std::string order_text(const LiveOrder& o) {
  return o.action + " " + std::to_string(static_cast<std::int64_t>(o.quantity)) + " " +
         o.order_type;
}

}  // namespace

void Trader::adopt_live_exits(double timeout) {
  OpenOrderQuery query = _orders.open_adoption();
  if (!log_refused(_out, -1, _client.reqOpenOrders())) query.not_asked();
  const bool whole = query.wait_for_end(timeout);

  const std::vector<LiveOrder> open_orders = _orders.live_orders(query.close());
  _listed_open_ids.clear();
  for (const LiveOrder& o : open_orders) _listed_open_ids.insert(o.order_id);
  _listed_whole = whole;
  if (!whole) {
    _log("The open-order list did not end within " + std::to_string(static_cast<int>(timeout)) +
         " s; exits adopted from the orders reported so far");
  }
  ExitFinding finding = find_live_exits(open_orders);
  // Named before the adoption replaces this process's record of the brackets.
  std::map<std::string, std::string> missing;
  for (const auto& [sym, live] : finding.incomplete) missing[sym] = _missing_exit(sym, live);
  // Their cancel or refusal from now on reaches the host like that of the bridge's own exits.
  for (const auto& [sym, exits] : finding.adopted) {
    for (const LiveOrder& o : open_orders) {
      if (o.order_id != exits.stop_id) continue;
      _positions.follow_adopted(sym, exits, side_of_action(o.action),
                                static_cast<std::int64_t>(o.quantity), o.month, o.stop_price);
    }
  }
  // Exits whose position was closed while the bridge was away protect nothing: they would open a
  // position. They are cancelled, never adopted. (Positions not known yet are checked at the end
  // of the account download.)
  const auto cancelled = _positions.take_exits_without_position();
  for (const auto& gone : cancelled) {
    const auto adopted = finding.adopted.find(gone.symbol);
    if (adopted != finding.adopted.end() && adopted->second.entry_id == gone.entry) {
      finding.adopted.erase(adopted);
    }
  }
  _orders.adopt(finding, whole, _settings.CONTRACTS);
  for (const auto& gone : cancelled) _orders.forget_exits(gone.symbol, gone.stop, gone.eod);
  for (const auto& [sym, exits] : finding.adopted) {
    _log("Adopted live bracket exits for " + sym + ": stop=" + std::to_string(exits.stop_id) +
         " eod=" + std::to_string(exits.eod_id) + " oca=" + exits.oca_group);
    _name_adopted_bracket(sym, exits.stop_id);
  }
  for (const auto& gone : cancelled) {
    report_order_lines(
        _out, {{status_kind::EXITS_CANCELLED, exits_without_position_line(gone), gone.symbol}});
    for (const long id : {gone.stop, gone.eod}) {
      if (id == 0) continue;
      try {
        log_refused(_out, -1, _client.cancelOrder(id));
      } catch (const std::exception& e) {
        _log("cancelOrder(" + std::to_string(id) + ") error: " + e.what());
        _orders.forget_known(gone.symbol);
      }
    }
  }
  for (const auto& [sym, why] : finding.not_adopted) {
    _log("Live exits for " + sym + " not adopted (" + why +
         "); its open orders are cancelled before the next change of position");
    // A held position with a lone exit has lost its stop while the bridge was away (or the
    // gateway restarted): the host hears of it as of a stop lost under its eyes.
    const std::int64_t held = _positions.snapshot(sym).reported;
    const auto incomplete = finding.incomplete.find(sym);
    const bool stop_open =
        incomplete != finding.incomplete.end() && incomplete->second.stop_id != 0;
    std::string reason = why;
    if (const auto named = missing.find(sym); named != missing.end() && !named->second.empty()) {
      reason += "; " + named->second;
    }
    const std::string line = held != 0
                                 ? sym + " position " + std::to_string(held) + " has no working " +
                                       (stop_open ? "end-of-day exit" : "stop") +
                                       " (its live exits were not adopted: " + reason + ")"
                                 : "Live exits for " + sym + " not adopted (" + reason + ")";
    _emit(status_message(status_kind::EXITS_NOT_ADOPTED, line, sym));
  }
  _positions.emit_orders_if_changed(_out);
  _report_other_clients(timeout);
}

void Trader::_report_other_clients(double timeout) {
  OpenOrderQuery query = _orders.open_adoption();
  if (!log_refused(_out, -1, _client.reqAllOpenOrders())) query.not_asked();
  query.wait_for_end(timeout);
  std::vector<LiveOrder> others;
  _orders.live_orders(query.close(), &others);
  // Working orders of another client ID (a bridge run before under another IB_CLIENT_ID, say) on a
  // symbol we trade act on our positions, and only their own client can cancel them.
  std::map<std::string, std::string> by_symbol;
  for (const LiveOrder& o : others) {
    bool traded = false;
    for (const auto& sym : _settings.CONTRACTS) traded = traded || sym == o.symbol;
    if (!traded) continue;
    std::string& text = by_symbol[o.symbol];
    if (!text.empty()) text += ", ";
    text += "order " + std::to_string(o.order_id) + " of client " + std::to_string(o.client_id) +
            " " + order_text(o);
  }
  for (const auto& [sym, text] : by_symbol) {
    const std::string line = sym + " has working orders of another client ID at IB (" + text +
                             "); the bridge does not cancel them";
    _log(line);
    _emit(status_message(status_kind::OTHER_CLIENT_ORDERS, line, sym));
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
    if (bracket->protected_change) {
      _log("The adopted exits of " + sym + " protect the position left by change order " +
           std::to_string(bracket->entry_id) + ", sent " + fill_timestamp(bracket->sent));
      return;
    }
    _log("The adopted exits of " + sym + " belong to the bracket of entry " +
         std::to_string(bracket->entry_id) + ", sent " + fill_timestamp(bracket->sent));
  } catch (const journal::JournalUnavailable& e) {
    _log(std::string("The adopted exits of ") + sym + " cannot be looked up: " + e.what());
  }
}

std::string Trader::_missing_exit(const std::string& sym, const LiveExits& live) {
  const long open_exit = live.stop_id != 0 ? live.stop_id : live.eod_id;
  if (const auto recorded = _orders.recorded_exits(sym)) {
    const auto [stop_id, eod_id] = *recorded;
    if (stop_id == open_exit || eod_id == open_exit) {
      return missing_exit_text(live, stop_id, eod_id);
    }
  }
  if (!_journal) return "";
  try {
    const auto bracket =
        _journal->bracket_of(_session.account_id(), _settings.IB_CLIENT_ID, live.entry_id);
    if (!bracket || bracket->entry_id != live.entry_id) return "";
    return missing_exit_text(live, bracket->stop_id, bracket->eod_exit_id);
  } catch (const journal::JournalUnavailable& e) {
    _log(std::string("The bracket of entry ") + std::to_string(live.entry_id) +
         " cannot be looked up: " + e.what());
    return "";
  }
}

}  // namespace quillon
