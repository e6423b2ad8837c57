// QuillonApp: the bridge's one application object. It is at once our TWS API client (every request
// goes through its EClient part) and the receiver of every gateway callback (its EWrapper part),
// and it holds all state that the main thread and the reader thread share.
//
// Threads: the main thread builds it, runs connect_and_run, place_signal (one signal at a time) and
// shutdown; the reader thread, started by connect_and_run, runs EClient::run() and so every
// callback; the session watch thread, started once connected, asks a silent gateway for its time,
// reports one that does not answer and, with IB_RECONNECT on, reconnects (a new reader thread per
// connection). Locks: every shared field below is read and written under the one state lock `_lock`
// (not reentrant), or is atomic, or is an Event. While `_lock` is held no gateway request is sent,
// no event is waited on and no operation that takes `_lock` itself is called. The only nesting is
// `_lock` then the output queue mutex of Output (the `tick` line and the status-memory line are
// queued under `_lock`, which is brief and keeps their order); Output never takes `_lock`, and no
// thread ever waits for the host while holding either: the output writer thread writes.
//
// Member definitions live with the subsystem that owns them: src/broker/ (session lifecycle, order
// IDs, price feed), src/account/ (ledger, readiness, status memory), src/orders/ (signals, sweep).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "broker/event.h"
#include "broker/order_ids.h"
#include "config/settings.h"
#include "host/clock.h"
#include "host/json.h"
#include "host/output.h"
#include "orders/in_flight.h"
#include "orders/live_exits.h"
#include "orders/order_fates.h"
#include "tws/eclient.h"
#include "tws/ewrapper.h"

namespace quillon {

// The readiness record (src/account/validation.h), built by _build_validation.
struct Validation;

class QuillonApp : public tws::EWrapper, public tws::EClient {
 public:
  // Builds the object, not connected: no request, no thread. The settings are copied and never
  // change afterwards, so both threads read them without locking. Output and Clock must outlive it.
  QuillonApp(const Settings& settings, Output& out, Clock& clock);
  // Disconnects if still connected and joins the reader thread if one was started.
  ~QuillonApp() override;
  QuillonApp(const QuillonApp&) = delete;
  QuillonApp& operator=(const QuillonApp&) = delete;

  // --- session lifecycle (src/broker/session.cpp), main thread --------------------------------
  // Connects, starts the reader thread, waits at most 10 s for the first order ID, then subscribes
  // to account updates, market data and this month's executions. False (after writing the
  // "Timed out waiting for IB connection" status) when no order ID came within the 10 s; the wait
  // runs to its end also when the connect failed or the connection ended during it.
  bool connect_and_run();
  // Unsubscribes and disconnects; only the first call has an effect. Raises nothing.
  void shutdown();
  // True once the reader thread's message loop has returned (the connection is over) and no
  // reconnection attempt is under way: the object can then be torn down without a wait.
  bool reader_finished() const;
  // True from the gateway's order ID on a connection until that connection's close is reported,
  // except while a reconnected session is still subscribing and adopting its exits: signals are
  // turned into requests only while it holds. Any thread.
  bool connected_to_gateway() const { return _gateway_connected.load() && !_resuming.load(); }

  // --- signal handling (src/orders/), main thread ----------------------------------------------
  // Handles one signal to the end; a failure propagates to the intake loop (processing error).
  void place_signal(const json::Value& signal);

  // --- EWrapper callbacks, reader thread --------------------------------------------------------
  // session (src/broker/session.cpp)
  void nextValidId(long orderId) override;
  void error(long reqId, int errorCode, const std::string& errorString,
             const std::string& advancedOrderRejectJson) override;
  void managedAccounts(const std::string& accountsList) override;
  void connectionClosed() override;
  // ledger (src/account/ledger.cpp)
  void updateAccountValue(const std::string& key, const std::string& val,
                          const std::string& currency, const std::string& accountName) override;
  void updatePortfolio(const tws::Contract& contract, double position, double marketPrice,
                       double marketValue, double averageCost, double unrealizedPNL,
                       double realizedPNL, const std::string& accountName) override;
  void pnl(long reqId, double dailyPnL, double unrealizedPnL, double realizedPnL) override;
  void execDetails(long reqId, const tws::Contract& contract,
                   const tws::Execution& execution) override;
  void execDetailsEnd(long reqId) override;
  void commissionReport(const tws::CommissionReport& report) override;
  // price feed (src/broker/price_feed.cpp)
  void tickPrice(long tickerId, int field, double price, const tws::TickAttrib& attrib) override;
  // stale-order sweep (src/orders/)
  void openOrder(long orderId, const tws::Contract& contract, const tws::Order& order,
                 const tws::OrderState& orderState) override;
  void openOrderEnd() override;
  // orders in flight and order fates (src/orders/order_reports.cpp)
  void orderStatus(long orderId, const std::string& status, double filled, double remaining,
                   double avgFillPrice, long long permId, long parentId, double lastFillPrice,
                   int clientId, const std::string& whyHeld, double mktCapPrice) override;

  // --- internal operations (public so that tests can drive each one on its own) ----------------
  // Next order ID; main thread, only after connect_and_run returned true. Takes `_lock`.
  // Throws OrderIdError (a processing error) for an ID the TWS API cannot carry.
  long _next_id();
  // `count` consecutive order IDs in one step, the first returned; all or none (OrderIdError).
  long _next_ids(int count);
  // reqMarketDataType(3), then one reqMktData per enabled contract, request ID 100 + index.
  void _subscribe_ticks();
  // reqExecutions 7001 with the start of this UTC month and IB_CLIENT_ID.
  void _request_month_executions();
  // Account-state refresh: account, positions, validation, then the status through the memory.
  // Reader thread only; called without `_lock`.
  void _emit_account_state();
  void _emit_positions_state();
  // The readiness check from the current NLV (takes `_lock` only to copy it). Both threads.
  Validation _build_validation();
  void _emit_validation(const Validation& validation);
  // Status memory: writes the status line unless (status, message) equals the last one written
  // through here. Both threads; takes `_lock` and writes the line while holding it.
  void _emit_status(std::string_view status, std::string_view message);
  // Order sizing: max(1, trunc(NLV * RISK_PCT / margin)); 1 without margin or NLV. Main thread.
  std::int64_t _contract_qty(std::string_view sym);
  // Stale-order sweep: reqOpenOrders, wait for the end of the list, cancel every open order of
  // `sym`, and count `sym` as known when the whole list came and every cancel went out; returns
  // how many cancels were attempted. Main thread.
  int _cancel_open_orders_for(const std::string& sym, double timeout = 3.0,
                              std::string_view purpose = "new entry");
  // Exit adoption (src/orders/exit_adoption.cpp): reqOpenOrders, wait at most `timeout` seconds
  // for the end of the list, then make the bracket-exit map name exactly the live bracket exits of
  // this client that make one whole pair per symbol, with one diagnostic per symbol. Called once
  // connected (start-up and every reconnection), never on the reader thread.
  void _adopt_live_exits(double timeout = 3.0);
  // A signal that fails a limit: the diagnostic and a direct "blocked" status with `reason`, which
  // names the symbol, the target and the limit. Main thread.
  void _refuse_signal(const std::string& sym, const std::string& reason);
  // Fresh entry from flat (src/orders/bracket_entry.cpp): sweep, anchor, ATR stop, close time,
  // three order IDs, the three orders of the bracket and the bracket-exit record. Main thread,
  // called by place_signal without `_lock`.
  void _enter_bracket(const std::string& sym, const json::Value& signal,
                      const tws::Contract& contract, const std::string& side, std::int64_t qty,
                      bool long_entry, std::int64_t target_qty);
  // Sends the order that moves `sym` from the `reported` position toward `target_qty` (with
  // `reported` unset: one of the bracket's exits), recorded in flight first so that no report
  // about it can arrive before the record; the order must be registered with _order_placed.
  // nullopt when it went out, else why not; a failure raised by placeOrder propagates. Main
  // thread, without `_lock`.
  std::optional<std::string> _place_tracked(const std::string& sym,
                                            std::optional<std::int64_t> reported,
                                            std::int64_t target_qty, long oid,
                                            const tws::Contract& contract, const tws::Order& order);

  // --- session watch (src/broker/session_watch.cpp) ---------------------------------------------
  // The jitter of the reconnection backoff, values in [0, 1); random unless a test sets it before
  // connect_and_run.
  void _set_jitter_source(std::function<double()> jitter);

  // Constant request IDs.
  static constexpr long _executions_req_id = 7001;
  static constexpr long _pnl_req_id = 8002;
  static constexpr long _tick_req_id_base = 100;

 private:
  friend struct QuillonAppProbe;  // tests read fields through it (tests/support)

  // One JSON message line / one diagnostic line (the output writer and the logger).
  void _emit(const json::Value& message) { _out.emit(message); }
  void _log(std::string_view text) { _out.log(text); }
  // Body of the reader thread: runs the message loop, then sets `_reader_done`.
  void _reader_main();
  // The watch thread: started by connect_and_run, stopped by shutdown and the destructor.
  void _start_watch();
  void _stop_watching();
  void _watch_main();
  // Attempts with backoff until connected again (true) or shutting down (false). Watch thread.
  bool _reconnect();
  // One attempt: connect, reader thread, order ID, subscriptions, month executions, exit
  // adoption. "" on success, else why it failed. Watch thread.
  std::string _reconnect_once();
  double _next_jitter();

  // Order fates (src/orders/order_reports.cpp), thin calls around `_order_fates`; each takes
  // `_lock` briefly and writes what the gateway's report means for the host after releasing it.
  void _order_placed(const PlacedOrder& order);
  void _order_cancel_requested(long id);
  std::optional<std::string> _order_not_sent(long id);
  std::string _describe_order(long id);
  void _order_error(long id, int code, const std::string& text);
  // Each line as a direct `status` "error" message and as a diagnostic.
  void _report_order_lines(const std::vector<std::string>& lines);
  // placeOrder for an order registered with _order_placed: nullopt when it went out, else why
  // not (our client refused it). A failure raised by placeOrder propagates.
  std::optional<std::string> _send_order(long id, const tws::Contract& contract,
                                         const tws::Order& order);

  // --- fixed after construction, read by both threads without locking --------------------------
  const Settings _settings;
  Output& _out;
  Clock& _clock;

  // --- shared state. Owner: who writes it; all under `_lock` unless marked otherwise -------------
  // Session: written by nextValidId (reader), read and advanced by _next_id (main). Never moves
  // back, so no ID is handed out twice.
  OrderIds _next_order_id;
  // Session: set by nextValidId (reader), waited on once by connect_and_run (main); never cleared.
  // Thread-safe by itself.
  Event _order_id_event;
  // Ledger: written by updateAccountValue (reader); read by the refresh, _build_validation (both
  // threads) and _contract_qty (main).
  double _account_nlv = 0.0;
  // Ledger: written by updatePortfolio (reader); read by the refresh (reader) and place_signal
  // (main). Entries are never removed.
  std::map<std::string, std::int64_t> _open_positions;
  // Ledger: symbols whose last portfolio update carried a position that is no number (NaN,
  // infinite, unset, huge). Written by updatePortfolio (reader); read by place_signal (main), which
  // refuses their signals.
  std::set<std::string> _unknown_positions;
  // Ledger: written by updatePortfolio (reader); read by the refresh (reader). (unrealized,
  // realized)
  std::map<std::string, std::pair<double, double>> _portfolio_pnl;
  // Orders: the orders sent per symbol until the reported position reflects them. Written by
  // place_signal (main) and by orderStatus, execDetails, error and updatePortfolio (reader); read
  // by place_signal and openOrder.
  InFlight _in_flight;
  // Orders: written by the bracket entry, taken out by place_signal (both main), replaced by exit
  // adoption. (stop, end-of-day)
  std::map<std::string, std::pair<long, long>> _bracket_exits;
  // Orders: symbols none of whose open orders of this client can be unknown to the bridge (each is
  // a recorded exit or an order sent in this session). Filled by exit adoption from a whole
  // open-order list and by a sweep that saw the whole list; a symbol leaves it when an exit's
  // cancel fails. A held position's change sweeps first only when its symbol is not in it.
  // Written by exit adoption (main at start-up, watch thread on reconnection), the sweep and
  // place_signal (main); read by place_signal. Under `_lock`.
  std::set<std::string> _orders_known;
  // Price feed: written by tickPrice (reader); read by the bracket entry (main).
  std::map<std::string, double> _last_prices;
  // Price feed: written and read by tickPrice (reader); monotonic seconds of the last tick line.
  std::map<std::string, double> _last_tick_emit;
  // Ledger: written by execDetailsEnd and commissionReport (reader); read by the refresh (reader).
  std::optional<double> _month_realized_pnl;
  // Ledger: grown by execDetails, tested by commissionReport (both reader).
  std::set<std::string> _month_exec_ids;
  // Session: written by managedAccounts (reader); read by shutdown (main).
  std::string _account_id;
  // Ledger: written by pnl (reader); read by the refresh (reader). Once set, never unset.
  std::optional<double> _rt_unrealized;
  std::optional<double> _rt_realized;
  // The state lock. Not reentrant.
  std::mutex _lock;
  // Status memory: written and compared by _emit_status (both threads), the status line written
  // while `_lock` is held.
  std::optional<std::string> _last_status;
  std::optional<std::string> _last_validation_summary;
  // Session: set by shutdown (main) in one test-and-set; read by connectionClosed (any thread).
  // Atomic, not under `_lock`.
  std::atomic_flag _shutting_down = ATOMIC_FLAG_INIT;
  // Session: set by connectionClosed (any thread) once the client has reported the close, so that
  // shutdown can report "stopped" itself after the gateway closed first. Atomic.
  std::atomic_flag _close_reported = ATOMIC_FLAG_INIT;
  // Session: set by nextValidId (reader), cleared by connectionClosed (any thread); read by
  // place_signal (main) through connected_to_gateway(). Atomic.
  std::atomic<bool> _gateway_connected{false};
  // Open-order query slot: sym and ids written by the sweep (main) and openOrder (reader).
  std::optional<std::string> _cancel_query_sym;
  std::vector<long> _cancel_query_ids;
  // Open-order query slot: cleared by the sweep (main), set by openOrderEnd (reader) without the
  // lock. Thread-safe by itself.
  Event _cancel_query_event;
  // Exit adoption: opened and taken by _adopt_live_exits, filled by openOrder (reader), keyed by
  // order ID. Under `_lock`.
  bool _adoption_open = false;
  std::map<long, LiveOrder> _adoption_orders;
  // Exit adoption: cleared by _adopt_live_exits, set by openOrderEnd (reader). Thread-safe itself.
  Event _adoption_event;
  // Price feed: cleared and filled by connect_and_run / _subscribe_ticks (main); read by tickPrice
  // (reader).
  std::map<long, std::string> _req_map;
  // Order fates: orders and cancels registered by place_signal (main); reports fed by error and
  // orderStatus (reader, and main for our client's own "not sent" reports).
  OrderFates _order_fates;

  // Ledger: the start of the month's execution query, fixed by the first query (main) and sent
  // again with every reconnection (watch thread), never at the same time.
  std::string _executions_since;
  // Ledger: set by a reconnection before its month query (watch), cleared by that query's
  // execDetailsEnd (reader): its executions not seen before happened while away and are reported
  // as fills, and commission reports already counted are not counted again. Under `_lock`.
  bool _catching_up = false;
  // Ledger: execution IDs written as `fill` lines in this process (reader). Under `_lock`.
  std::set<std::string> _reported_fill_ids;
  // Ledger: execution IDs whose commission report was added to the month P&L (reader). `_lock`.
  std::set<std::string> _counted_commission_ids;

  // --- the reader thread: started on the main thread, after a reconnection on the watch thread -
  std::thread _reader;
  // Set by the reader thread when its message loop has returned; cleared for a new connection.
  // Thread-safe by itself.
  Event _reader_done;

  // --- the session watch thread ------------------------------------------------------------------
  std::thread _watch;
  // Set by shutdown and the destructor: the watch ends, a backoff wait is cut short.
  Event _watch_stop;
  // Set by connectionClosed (reader) when a reconnection will follow; cleared by the watch thread
  // once the reconnected session is subscribed and has adopted its exits. Atomic.
  std::atomic<bool> _resuming{false};
  // True while the watch thread makes a reconnection attempt. Atomic.
  std::atomic<bool> _reconnect_attempt{false};
  // Why the current attempt's connect failed, from error() (watch thread). Under `_lock`.
  std::string _attempt_failure;
  // Set before connect_and_run, read by the watch thread only.
  std::function<double()> _jitter;
};

}  // namespace quillon
