// QuillonApp: the bridge's one application object and its composition root. It owns all state for
// the life of the process through the components it holds, builds them, and wires the gateway
// client, the gateway-event receiver and the session's connection steps to them. Its own state is
// the settings, whether a journal is attached (set once before connecting) and the event of the
// month's execution list; it has no lock.
//
//   main thread ──place_signal──▶ Trader ──▶ PositionBook (every order's record), OrderBook,
//                                   │          PriceFeed, SessionHoursBook, Ledger,
//                                   │          GatewaySession (order IDs),
//                                   │          StatusMemory, Journal (rows queued)
//                                   └──requests──▶ tws::EClient ──bytes──▶ gateway
//                                                  (each request returns its outcome)
//   reader thread (EClient::run) ──callbacks──▶ GatewayEvents ──▶ GatewaySession, Ledger,
//                                   PriceFeed, SessionHoursBook, PositionBook, OrderBook,
//                                   StatusMemory, Journal, ForeignInstruments, Output
//   watch thread (GatewaySession) ──liveness, reconnection──▶ EClient, SessionSteps (below);
//                                   at its interval the day's what-if orders (GatewayMargins)
//   journal thread (Journal) ──commits──▶ SQLite file; its fault callbacks ──▶ Output
//
// Threads: the main thread builds it and runs connect_and_run, place_signal and shutdown. The
// session's connection steps (subscriptions, month executions, exit adoption) run on the main
// thread at start-up and on the watch thread after a reconnection. The session is declared last,
// so that it is destroyed first: its threads stop before anything they call goes away.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "account/ledger.h"
#include "account/portfolio_filter.h"
#include "app/gateway_events.h"
#include "app/trading_state_watch.h"
#include "broker/event.h"
#include "broker/gateway_session.h"
#include "broker/price_feed.h"
#include "broker/session_hours_book.h"
#include "config/settings.h"
#include "host/clock.h"
#include "host/json.h"
#include "host/output.h"
#include "host/status_memory.h"
#include "journal/journal.h"
#include "orders/gateway_margins.h"
#include "orders/order_book.h"
#include "orders/position_book.h"
#include "orders/trader.h"
#include "tws/eclient.h"

namespace quillon {

class QuillonApp {
 public:
  // Builds the components, not connected: no request, no thread. The settings are copied and
  // never change afterwards, so every thread reads them unlocked. Output and Clock outlive it.
  QuillonApp(const Settings& settings, Output& out, Clock& clock);
  QuillonApp(const QuillonApp&) = delete;
  QuillonApp& operator=(const QuillonApp&) = delete;

  // The journal (app/bridge_journal.h), given before connect_and_run. With one, each connection
  // waits (at most MONTH_LIST_WAIT) for the month's executions, the month P&L from the journal
  // and the fill lines never written, then looks for bracket orders that ended unseen
  // (Trader::check_unseen_ends), before signals are taken; the month figure shown holds still
  // until then.
  void attach_journal(std::shared_ptr<journal::Journal> journal);
  // A journal was wanted and none could be had: the month figure is null this run, never the
  // part of it the gateway lists. Before connect_and_run.
  void journal_unavailable() { _events.journal_unavailable(); }

  // The start-up and the reading phase (app/bridge.h), main thread.
  bool connect_and_run() { return _session.connect_and_run(); }
  void place_signal(const json::Value& signal) {
    std::lock_guard turn(_trading_turn);
    _trader.place_signal(signal);
  }
  // The trading state kept in the journal file at `journal_path` (nullopt: no journal, the state
  // stays active): read now, before connecting, then watched on a thread of its own until
  // shutdown, with the clock that ends the day's limits. Main thread, after attach_journal.
  void watch_trading_state(const std::optional<std::string>& journal_path);
  void shutdown() {
    if (_watch) _watch->stop();
    _session.shutdown();
  }
  bool reader_finished() const { return _session.reader_finished(); }

  // The parts, for tests and benchmarks that drive one of them inside a whole application.
  GatewayEvents& events() { return _events; }
  tws::EClient& client() { return _client; }
  GatewaySession& session() { return _session; }
  StatusMemory& status() { return _status; }
  Ledger& ledger() { return _ledger; }
  PriceFeed& price_feed() { return _price_feed; }
  PositionBook& positions() { return _positions; }
  TradingGate& gate() { return _gate; }

 private:
  // The session's connection steps, main thread at start-up, watch thread after a reconnection.
  void _on_connected(bool reconnected);
  // reqExecutions 7001 with the start of the month of the first query and IB_CLIENT_ID.
  void _request_month_executions();
  // The status the account allows, after a silent gateway answered again. Watch thread.
  void _on_responding();
  // The contract details of the day's session hours, for the contracts not asked yet today (on a
  // new connection also those not answered). Only where their layout is proven; else one
  // diagnostic per connection.
  void _ask_session_hours(bool new_connection);
  // The account line of a new month, the tick lines the price feed held back until the end of
  // their second, and the market data of a new front month once the date moves past the roll.
  // Watch thread.
  void _on_interval();
  // With MARGIN_SOURCE=gateway: the what-if orders due (each enabled contract once per trading day
  // and front month, once signals are taken), and the asks unanswered for too long. Watch thread.
  void _ask_margins();

  static constexpr std::chrono::seconds MONTH_LIST_WAIT{10};

  const Settings _settings;
  Output& _out;
  Clock& _clock;
  StatusMemory _status;
  Ledger _ledger;
  PriceFeed _price_feed;
  SessionHoursBook _session_hours;
  PositionBook _positions;
  OrderBook _orders;
  // The portfolio lines under a traded symbol that are not its future, named once each.
  ForeignInstruments _foreign;
  // The gateway's margins; nullptr with MARGIN_SOURCE=table.
  std::unique_ptr<GatewayMargins> _margins;
  // The trading state (the person's and the day's limits), read on the signal path.
  TradingGate _gate;
  // One trading action at a time: a signal (main thread) or a flatten (the watch's thread). Held
  // across the action's requests and waits; no component lock is ever taken under it out of
  // order, since it is taken before any.
  std::mutex _trading_turn;
  // Set on the reader thread at the end of the month's execution list, cleared before it is asked
  // for; waited on by the connection steps.
  Event _month_end;
  bool _journaled = false;  // set once before connecting
  // The receiver of every callback; it must outlive the client's reader thread.
  GatewayEvents _events;
  tws::EClient _client;
  Trader _trader;
  // Last: destroyed first, so its watch and reader threads end before the rest goes away.
  GatewaySession _session;
  // After the session, so that it is destroyed first: its thread (which may be flattening through
  // the session) ends before the session does. shutdown() stops it earlier.
  std::unique_ptr<TradingStateWatch> _watch;
};

}  // namespace quillon
