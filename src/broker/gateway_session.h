// The gateway session: the connection and its reader thread, order-ID allocation, the account
// identity, the session watch thread (liveness, reconnection) and shutdown.
//
// Threads: the main thread runs connect_and_run, next_id(s) and shutdown; the reader thread,
// started per connection, runs the client's message loop (EClient::run) and so every callback, and
// reaches the on_* operations through the gateway-event receiver; the watch thread, started once
// connected, asks a silent gateway for its time, reports one that does not answer and, with
// IB_RECONNECT on, reconnects. After the start-up the watch thread owns connect() and the reader
// thread.
//
// State: the connection's life is one phase (broker/session_phase.h), changed only by _move with
// a named event (order ID, connection closed, start ended, reconnection begins, attempt connected,
// resumed, shutdown), each one step under `_lock` through the phase table, which checks the
// current phase; a move the table does not know is logged and not taken. Every question the bridge
// asks of it (may signals be sent? shutting down? did the host hear of the close? has the start's
// wait ended?) is one read of the phase; whether an attempt is under way is one read of its mark.
// The gateway's own link to IB (broker/ib_link.h) is a model of its own beside the phase, moved by
// the gateway's notices (on_link_report) and taken as up with each new connection.
// Locks: `_lock` guards the phase, the link, the attempt mark and its failure, the order IDs (and
// how far listed orders moved them), the account ID and the start's failure; no request, wait, log
// or other component's call while it is held. The waits are Events. The steps of a connection that
// reach other components (subscriptions, month executions, exit adoption, the readiness status) are
// callbacks given by the owner, called without `_lock`.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "broker/account_choice.h"
#include "broker/event.h"
#include "broker/ib_link.h"
#include "broker/order_ids.h"
#include "broker/session_phase.h"
#include "config/settings.h"
#include "host/clock.h"
#include "host/output.h"
#include "host/status_memory.h"
#include "tws/eclient.h"

namespace quillon {

// The request ID of the real-time P&L subscription.
inline constexpr long PNL_REQ_ID = 8002;

// What a connection does once the gateway's first order ID came and the account updates are
// subscribed to, and what the watch does when a silent gateway answers again.
struct SessionSteps {
  // Market data, the month's executions, exit adoption. `reconnected`: on the watch thread after
  // a reconnection (fills made while away are then reported once), else on the main thread.
  std::function<void(bool reconnected)> on_connected;
  // The account's own status again, after a "not responding" episode. Watch thread.
  std::function<void()> on_responding;
  // At each look of the watch at a standing connection (every 0.2 s): the tick lines the price
  // feed's throttle held back. Watch thread.
  std::function<void()> on_interval;
  // A reconnection has adopted its exits and signals are taken again: the readiness status, which
  // held back "running" until now. Watch thread.
  std::function<void()> on_resumed;
  // The gateway's data was lost with its link to IB (1101): market data again. Reader thread.
  std::function<void()> on_data_lost;
};

class GatewaySession {
 public:
  // Not connected: no request, no thread. Every reference must outlive the session.
  GatewaySession(const Settings& settings, Output& out, Clock& clock, tws::EClient& client,
                 StatusMemory& status, SessionSteps steps);
  // Stops the watch thread, disconnects if still connected and joins the reader thread.
  ~GatewaySession();
  GatewaySession(const GatewaySession&) = delete;
  GatewaySession& operator=(const GatewaySession&) = delete;

  // --- main thread ---------------------------------------------------------------------------
  // Connects, starts the reader thread and waits for the first order ID until one deadline 10 s
  // after the start (the TCP connect and the handshake included), then subscribes to account
  // updates and runs the connection steps. False when no order ID came by the deadline, after
  // writing the "Timed out waiting for IB connection" status, preceded by an "error" status naming
  // the gateway's last connection error when there was one (client ID in use, nothing listening);
  // the wait runs to its end also when the connect failed or the connection ended during it.
  bool connect_and_run();
  // Unsubscribes and disconnects; only the first call has an effect. Raises nothing.
  void shutdown();
  // Next order ID; only after connect_and_run returned true. Throws OrderIdError (a processing
  // error) for an ID the TWS API cannot carry.
  long next_id();
  // `count` consecutive order IDs in one step, the first returned; all or none (OrderIdError).
  long next_ids(int count);

  // --- any thread ------------------------------------------------------------------------------
  // True once the reader thread's message loop has returned (the connection is over) and no
  // reconnection attempt is under way: the session can then be torn down without a wait.
  bool reader_finished() const;
  // True from the gateway's order ID on a connection until that connection's close is reported
  // or shutdown begins, except while a reconnected session is still subscribing and adopting its
  // exits (the Connected phase): signals are turned into requests only while it holds.
  bool connected_to_gateway() const { return signals_allowed(_phase_now()); }
  // While the gateway's link to IB is lost on this connection, the notice that said so ("error
  // 1100"): signals are refused meanwhile. nullopt while it is up.
  std::optional<std::string> ib_link_lost_by() const;
  std::string account_id() const;
  // Why this login may not trade (several accounts and no IB_ACCOUNT, or IB_ACCOUNT not among
  // them), the host's "blocked" text; nullopt when the account is known. Set by each
  // managedAccounts, so a later login of the right account clears it.
  std::optional<std::string> account_refusal() const;
  // reqCurrentTime: its answer comes after every report the gateway sent before it. Any thread
  // (the reader thread for the order book's barrier, the watch thread for a silent gateway); not
  // connected, it sends nothing and logs the refusal.
  void request_current_time() { _refused(-1, _client.reqCurrentTime()); }
  // After the gateway lost its data with its link to IB (1101), from the reader thread: account
  // updates, the P&L and (on_data_lost) the market data are asked for again.
  void ask_again_after_data_lost();
  // reqOpenOrders, from the reader thread: an order whose error the bridge could not judge is
  // settled by whether the list holds it (the list's end is routed to the position book).
  // True when it went out.
  bool request_open_orders() {
    const tws::RequestOutcome outcome = _client.reqOpenOrders();
    _refused(-1, outcome);
    return outcome.sent();
  }
  // cancelOrder for an order the bridge placed, from the reader thread (the exits of a position
  // gone); not connected, it sends nothing and logs the refusal.
  void cancel_order(long order_id) { _refused(-1, _client.cancelOrder(order_id)); }

  // --- gateway callbacks, reader thread ---------------------------------------------------------
  void on_next_valid_id(long order_id);
  // An order of this client that the gateway listed (openOrder with our client ID): the next
  // order ID goes above it, whatever nextValidId said, since a placeOrder with a live order's ID
  // modifies that order.
  void on_listed_order(long order_id);
  // The end of an open-order list: one diagnostic when its orders moved the next order ID up.
  void on_open_order_end();
  // A gateway error report: during the start-up, the last connection error (request ID -1) is
  // kept for the time-out's status. The report itself is written by the caller.
  void on_connect_error(long req_id, int code, const std::string& text);
  void on_managed_accounts(const std::string& accounts_list);
  void on_connection_closed();
  // A gateway error report about its link to IB (1100, 2110, 1101, 1102; any other code changes
  // nothing): the link moves, and after 1101 the account updates, the P&L and the market data
  // (on_data_lost) are asked for again. Lines are the caller's.
  LinkChange on_link_report(int code, const std::string& text);

 private:
  void _emit(const json::Value& message) { _out.emit(message); }
  void _log(std::string_view text) { _out.log(text); }
  // The account code of the account subscription: IB_ACCOUNT, or "" (the login's only account).
  std::string _account_code() const { return _settings.IB_ACCOUNT.value_or(""); }
  // A request of the session (or its connect) that our client refused: the ERROR line, and during
  // the start-up the start's last connection error, as the gateway's own reports. Without `_lock`.
  void _refused(long req_id, const tws::RequestOutcome& outcome);
  // Body of the reader thread: runs the message loop, then sets `_reader_done`.
  void _reader_main();
  // The watch thread: started by connect_and_run, stopped by shutdown and the destructor.
  void _start_watch();
  void _stop_watching();
  void _watch_main();
  // The phase, read once under `_lock`.
  SessionPhase _phase_now() const;
  struct Moved {
    SessionPhase from, to;
  };
  // Moves the phase by `event` in one step under `_lock` (next_phase); an unexpected event leaves
  // it and is logged after the lock is released.
  Moved _move(SessionEvent event);
  // The watch thread's attempt: marked unless shutdown has begun (false then), in one step.
  bool _begin_attempt();
  void _end_attempt();
  // Attempts with backoff until connected again (true) or shutting down (false). Watch thread.
  bool _reconnect();
  // One attempt: connect, reader thread, order ID, subscriptions, month executions, exit
  // adoption. "" on success, else why it failed; `refused_by` then names the gateway's own reason
  // when it gave one (its version, an error before it closed: "error 326: ..."), else stays empty.
  // Watch thread.
  std::string _reconnect_once(std::string& refused_by);
  // The jitter of the reconnection backoff, values in [0, 1). Watch thread.
  double _next_jitter();

  // Fixed after construction.
  const Settings& _settings;
  Output& _out;
  Clock& _clock;
  tws::EClient& _client;
  StatusMemory& _status;
  const SessionSteps _steps;

  mutable std::mutex _lock;
  // Written by on_next_valid_id and on_listed_order (reader), read and advanced by next_id
  // (main). Never moves back, so no ID is handed out twice. Under `_lock`.
  OrderIds _next_order_id;
  // How far the orders listed since the last end of an open-order list moved the next ID up: the
  // next ID before them and the highest of them (reader thread). Under `_lock`.
  struct LiftedIds {
    long from = 0;
    long highest = 0;
  };
  std::optional<LiftedIds> _lifted;
  // Written by on_managed_accounts (reader); read by shutdown (main) and a reconnection's P&L
  // request after the gateway lost its data (reader). Under `_lock`.
  std::string _account_id;
  // Why the login's accounts allow no trading (account_refusal). Written with `_account_id` by
  // on_managed_accounts (reader); read by the trader (main) and the readiness status (reader).
  // Under `_lock`.
  std::optional<std::string> _account_refusal;
  // The connection's life (see session_phase.h). Under `_lock`.
  SessionPhase _phase = SessionPhase::Starting;
  // The gateway's link to IB on the standing connection (see ib_link.h); taken as up again when a
  // connection closes. Under `_lock`.
  IbLink _link;
  // The last gateway error (request ID -1) while a reconnection attempt waits for its order ID
  // ("error 326: ..."): the reason the attempt failed, if the gateway gave one. Under `_lock`.
  std::string _attempt_failure;
  // The reason of the last refused reconnection the host was told of, so that an episode of
  // refusals is one status line. Watch thread only.
  std::string _told_refusal;
  // The watch thread is inside a reconnection attempt (_reconnect_once), from before its
  // shutting-down test to its return. Not a phase: the attempt outlives a shutdown that begins
  // during it (it may still be blocked in connect()), and main must then not tear the session down
  // under it (reader_finished). Under `_lock`.
  bool _attempt_under_way = false;
  // The last connection error of the start-up ("IB error 326: ..."), from the gateway's reports
  // (reader thread) or a refused connect or request (main or reader thread) while the start's wait
  // is under way (start_waiting). Under `_lock`.
  std::string _start_failure;

  // Set by on_next_valid_id (reader), waited on by connect_and_run (main) and each reconnection
  // attempt (watch), which clears it first.
  Event _order_id_event;

  // The reader thread: started on the main thread, after a reconnection on the watch thread.
  std::thread _reader;
  // Set while no reader thread runs its message loop: from construction, and by the reader thread
  // when its loop has returned; cleared just before a reader thread starts. Waited on by shutdown.
  Event _reader_done{true};
  // The session watch thread.
  std::thread _watch;
  // Set by shutdown and the destructor: the watch ends, a backoff wait is cut short.
  Event _watch_stop;
};

}  // namespace quillon
