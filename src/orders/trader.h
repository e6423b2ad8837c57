// The trader: one signal from the host becomes orders (place_signal, the bracket entry from flat,
// the stale-order sweep), and exit adoption makes the order book name the live bracket exits once
// connected. Its own fields are the journal (given once before the session connects, never changed
// after) and the signal being handled (main thread, within place_signal); everything else it reads
// and records through the components it was given, and it sends its requests through the client.
// Threads: the main thread, one signal at a time; adopt_live_exits also on the watch thread after
// a reconnection, while signals are refused. It never holds a component's lock: each component
// call is one short step, and requests and waits happen between them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "account/ledger.h"
#include "broker/gateway_session.h"
#include "broker/price_feed.h"
#include "broker/session_hours_book.h"
#include "config/settings.h"
#include "host/clock.h"
#include "host/json.h"
#include "host/messages.h"
#include "host/output.h"
#include "host/status_memory.h"
#include "journal/journal.h"
#include "orders/gateway_margins.h"
#include "orders/order_book.h"
#include "orders/order_types.h"
#include "orders/position_book.h"
#include "orders/trading_gate.h"
#include "tws/eclient.h"

namespace quillon {

class Trader {
 public:
  // Every reference must outlive the trader.
  Trader(const Settings& settings, Output& out, Clock& clock, tws::EClient& client,
         GatewaySession& session, StatusMemory& status, Ledger& ledger, PriceFeed& price_feed,
         SessionHoursBook& session_hours, PositionBook& positions, OrderBook& orders,
         TradingGate& gate)
      : _settings(settings),
        _out(out),
        _clock(clock),
        _client(client),
        _session(session),
        _status(status),
        _ledger(ledger),
        _price_feed(price_feed),
        _session_hours(session_hours),
        _positions(positions),
        _orders(orders),
        _gate(gate) {}
  Trader(const Trader&) = delete;
  Trader& operator=(const Trader&) = delete;

  // The journal, given once on the main thread before the session connects and never changed
  // after. Orders sent and signals refused are queued to it after the wire, never written on the
  // way to placeOrder.
  void attach_journal(std::shared_ptr<journal::Journal> journal) { _journal = std::move(journal); }
  // The gateway's margins (MARGIN_SOURCE=gateway), given once before the session connects and
  // never changed after; without them the bridge's table sizes and gates every signal.
  void attach_margins(const GatewayMargins& margins) { _margins = &margins; }

  // Handles one signal to the end; a failure propagates to the intake loop (processing error),
  // which writes the failed outcome. Otherwise, for a signal with an `id`, one `outcome` line
  // (protocol version 2); then the `orders` line if the working orders changed.
  void place_signal(const json::Value& signal);
  // Order sizing: max(1, trunc(NLV * RISK_PCT / margin)); 1 without margin or NLV.
  std::int64_t contract_qty(std::string_view sym);
  // Stale-order sweep: reqOpenOrders, wait for the end of the list, cancel every open order of
  // `sym` not in flight, and count `sym` as known when the whole list came and every cancel went
  // out; returns how many cancels were attempted.
  int cancel_open_orders_for(const std::string& sym, double timeout = 3.0,
                             std::string_view purpose = "new entry");
  // Exit adoption: reqOpenOrders, wait at most `timeout` seconds for the end of the list, then
  // make the bracket-exit map name exactly the live bracket exits of this client that make one
  // whole pair per symbol, with one diagnostic per symbol; exits whose position is gone (flat or
  // on the other side in their month) are cancelled instead, with one "error" status each. Once
  // connected (start-up and every reconnection), never on the reader thread.
  // Then reports the working orders of other client IDs on our symbols (reqAllOpenOrders), one
  // stdout status line per symbol.
  void adopt_live_exits(double timeout = 3.0);
  // The person's order to flatten (`quillon halt --flatten`), the one order of the bridge without
  // a signal: cancels every working order of this client ID (the recorded bracket exits, then
  // every open order the gateway lists) and closes every position of CONTRACTS with one market
  // order each, as a close signal would, past the halt, the reducing state and the readiness
  // gate. Each step writes its usual lines. False, with nothing done, while not connected or
  // before the positions are known: the caller tries again later. Never beside place_signal: the
  // caller runs one or the other at a time.
  bool flatten();
  // Once connected, after adopt_live_exits and the end of the month's execution list
  // (`executions_whole` false: the list did not end, and nothing is judged): the bracket exits
  // the journal last knew working that ended while no bridge saw them are journaled once each,
  // and one with a fill the gateway no longer lists is one status "error" line per bracket and
  // makes the month figure unknown. In a month whose journal holds such a fill, one status
  // "error" line per process says why the figure stays null. Without a journal: nothing.
  void check_unseen_ends(UtcMicros connected_at, bool executions_whole);

 private:
  // The margins in use now: the gateway's where it answered, the table's for the rest.
  Margins _margins_now() const { return _margins != nullptr ? _margins->margins() : Margins{}; }
  // The diagnostic naming the journaled bracket an adopted stop belongs to.
  void _name_adopted_bracket(const std::string& sym, long stop_id);
  // Which exit of the incomplete bracket `live` is gone, from this process's record of the
  // bracket or else the journal's; empty when neither knows it.
  std::string _missing_exit(const std::string& sym, const LiveExits& live);
  void _emit(const json::Value& message) { _out.emit(message); }
  void _log(std::string_view text) { _out.log(text); }
  // place_signal's work, up to its outcome.
  void _handle_signal(const json::Value& signal);
  // The signal was refused before anything was sent, with a status line of `kind`.
  void _refused(const StatusKind& kind) {
    _outcome.result = "refused";
    _outcome.code = kind.code;
  }
  // The order `id` went out for the signal being handled.
  void _sent(long id, BracketRole role) {
    _outcome.result = "sent";
    _outcome.orders.push_back({id, role_text(role)});
  }
  void _failed(const StatusKind& kind) {
    _outcome.result = "failed";
    _outcome.code = kind.code;
    _outcome.orders.clear();
  }
  // reqAllOpenOrders, wait at most `timeout` seconds, and one "error" status per symbol of ours
  // with working orders of another client ID.
  void _report_other_clients(double timeout);
  // A signal that fails a limit: the diagnostic and a direct "blocked" status with `reason`, which
  // names the symbol, the target and the limit.
  // `paused`: refused because trading pauses (IB's link lost, positions not known), which the
  // status memory remembers so that "running" comes again once signals are taken.
  void _refuse_signal(const StatusKind& kind, const std::string& sym, const std::string& reason,
                      bool paused = false);
  // The journal's row of the signal being handled, refused for `reason`: every refusal has one,
  // whatever its lines to the host. Queued only.
  void _journal_refusal(const std::string& reason);
  // When the day's session of `sym` ends, from its contract details; nullopt (with a diagnostic)
  // when they do not say, and the exit keeps the strategy's close.
  std::optional<UtcMicros> _session_close(const std::string& sym, const json::Value& close_time);
  // Fresh entry from flat: sweep, anchor, ATR stop, close time, three order IDs, the three orders
  // of the bracket and the bracket-exit record.
  void _enter_bracket(const std::string& sym, const json::Value& signal,
                      const tws::Contract& contract, Side side, std::int64_t qty, bool long_entry,
                      std::int64_t target_qty);
  // Sends the placed order `oid` that moves its symbol from the `reported` position toward
  // `target_qty` (with `reported` unset: one of the bracket's exits), recorded in flight first so
  // that no report about it can arrive before the record. nullopt when it went out, else why not;
  // a failure raised by placeOrder propagates.
  std::optional<std::string> _place_tracked(std::optional<std::int64_t> reported,
                                            std::int64_t target_qty, long oid,
                                            const tws::Contract& contract, const tws::Order& order);
  // placeOrder for an order placed with the position book: nullopt when it went out, else why
  // not (our client refused it). An order that did not go out is marked so in its record, here
  // alone; a failure raised by placeOrder propagates.
  std::optional<std::string> _send_order(long id, const tws::Contract& contract,
                                         const tws::Order& order);
  // An order our client refused: the ERROR line and its record marked not sent; returns why it
  // was not sent ("error 504: Not connected").
  std::string _order_refused(long id, const tws::RequestOutcome& outcome);

  const Settings& _settings;
  Output& _out;
  Clock& _clock;
  tws::EClient& _client;
  GatewaySession& _session;
  StatusMemory& _status;
  Ledger& _ledger;
  PriceFeed& _price_feed;
  SessionHoursBook& _session_hours;
  PositionBook& _positions;
  OrderBook& _orders;
  TradingGate& _gate;
  std::shared_ptr<journal::Journal> _journal;  // nullptr: no journal
  const GatewayMargins* _margins = nullptr;    // nullptr: the table's margins
  // The signal being handled, for the journal's refusal row. Main thread, within place_signal.
  const json::Value* _signal = nullptr;
  // What became of the signal being handled, for its `outcome` line. Main thread, within
  // place_signal.
  SignalOutcome _outcome;
  // Within flatten(): its close signals pass the trading state and the readiness gate.
  bool _flattening = false;
  // This client's open orders as the last adoption listed them, and whether the list came whole:
  // written by adopt_live_exits and read by check_unseen_ends right after it, on the connecting
  // thread (main at start-up, watch after a reconnection; never both at once).
  std::set<long> _listed_open_ids;
  bool _listed_whole = false;
  // The month stays null for a fill no bridge saw, and this process has said so. Connecting thread.
  bool _unseen_fill_told = false;
};

}  // namespace quillon
