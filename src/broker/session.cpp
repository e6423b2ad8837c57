// The connection lifecycle of the gateway session: connect and wait for the first order ID,
// subscribe, the account identity with its P&L subscription, a closed connection, shutdown, and
// order-ID allocation.
// connect_and_run, shutdown and next_id run on the main thread; the callbacks on the reader thread.
#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

#include "broker/account_choice.h"
#include "broker/gateway_error.h"
#include "broker/gateway_session.h"
#include "broker/refused_request.h"
#include "host/messages.h"

namespace quillon {

namespace {

constexpr auto ORDER_ID_WAIT = std::chrono::seconds(10);
// At shutdown, how long the reader may take to hand on what it read before the close.
constexpr auto READER_END_WAIT = std::chrono::seconds(1);

constexpr std::string_view CONNECTED_MESSAGE =
    "Connected to IB Gateway. Waiting for account value\u2026";
constexpr std::string_view TIMED_OUT_MESSAGE = "Timed out waiting for IB connection";

}  // namespace

GatewaySession::GatewaySession(const Settings& settings, Output& out, Clock& clock,
                               tws::EClient& client, StatusMemory& status, SessionSteps steps)
    : _settings(settings),
      _out(out),
      _clock(clock),
      _client(client),
      _status(status),
      _steps(std::move(steps)) {}

GatewaySession::~GatewaySession() {
  _stop_watching();
  if (_reader.joinable()) {
    // The message loop returns once the socket is closed; only then may the session go away.
    if (!_reader_done.is_set()) _client.disconnect();
    _reader.join();
  }
}

void GatewaySession::_reader_main() {
  _client.run();
  _reader_done.set();
}

SessionPhase GatewaySession::_phase_now() const {
  std::lock_guard guard(_lock);
  return _phase;
}

GatewaySession::Moved GatewaySession::_move(SessionEvent event) {
  Moved moved{};
  PhaseMove next{};
  {
    std::lock_guard guard(_lock);
    next = next_phase(_phase, event, _settings.IB_RECONNECT);
    moved = {_phase, next.to};
    _phase = next.to;
  }
  if (next.unexpected) {
    _log("Session: " + std::string(event_name(event)) + " is unexpected while " +
         std::string(phase_name(moved.from)) + "; the phase stays");
  }
  return moved;
}

bool GatewaySession::connect_and_run() {
  _log("Connecting to " + _settings.IB_HOST + ":" + std::to_string(_settings.IB_PORT) +
       " clientId=" + std::to_string(_settings.IB_CLIENT_ID));
  // One deadline for the whole start: the TCP connect, the handshake and the first order ID. A
  // gateway that accepts the connection and never answers the hello is given up when it passes,
  // not 10 s after the handshake's own wait.
  // The wait runs to that deadline even when no order ID can come any more (nothing listens, the
  // handshake is refused, the connection ends first): a host that restarts the bridge after every
  // exit with status 1 then retries every 10 seconds, not every few milliseconds, while the user
  // is still starting the gateway.
  const auto deadline = std::chrono::steady_clock::now() + ORDER_ID_WAIT;
  const tws::ConnectOutcome connected =
      _client.connect(_settings.IB_HOST, _settings.IB_PORT, _settings.IB_CLIENT_ID, deadline);
  if (connected.connected()) {
    _log("Negotiated the " + _client.negotiation());
    _reader_done.clear();
    _reader = std::thread([this] { _reader_main(); });
  } else if (connected.code != 0) {  // 0: the connection was ended as it came, and said so
    _refused(-1, {connected.code, connected.text});
  }
  // The order ID moves the phase on before it sets the event: once it is seen here, later errors
  // are no longer the start's.
  const bool have_order_id = _order_id_event.wait_for(deadline - std::chrono::steady_clock::now());
  if (!have_order_id) {
    _move(SessionEvent::StartEnded);
    std::string why;
    {
      std::lock_guard guard(_lock);
      why = _start_failure;
    }
    // The time-out stays the last line; the line before it says what the gateway answered.
    if (!why.empty())
      _emit(status_message(status_kind::CONNECTION_FAILED, "IB Gateway connection failed: " + why));
    _emit(status_message(status_kind::CONNECT_TIMED_OUT, TIMED_OUT_MESSAGE));
    return false;
  }
  _refused(-1, _client.reqAccountUpdates(true, _account_code()));
  _steps.on_connected(false);
  _start_watch();
  return true;
}

void GatewaySession::on_next_valid_id(long orderId) {
  std::optional<long> kept;
  {
    std::lock_guard guard(_lock);
    kept = _next_order_id.on_next_valid_id(orderId);
  }
  _move(SessionEvent::OrderId);
  _order_id_event.set();
  _status.emit(status_kind::CONNECTED, CONNECTED_MESSAGE);
  // The gateway names the accounts first: a login that may not trade says so after "connected",
  // so that it is the host's last word even if no account update comes.
  if (const std::optional<std::string> refusal = account_refusal()) {
    _status.emit(account_refusal_kind(*refusal), *refusal);
  }
  _log("nextValidId=" + std::to_string(orderId));
  if (kept) {
    _log("nextValidId " + std::to_string(orderId) + " is below the next order ID " +
         std::to_string(*kept) + ", which stays: an ID already used is never sent again");
  }
}

void GatewaySession::on_listed_order(long order_id) {
  std::lock_guard guard(_lock);
  const std::optional<long> replaced = _next_order_id.on_listed_order(order_id);
  if (!replaced) return;
  if (!_lifted) _lifted = LiftedIds{*replaced, order_id};
  _lifted->highest = std::max(_lifted->highest, order_id);
}

void GatewaySession::on_open_order_end() {
  std::optional<LiftedIds> lifted;
  {
    std::lock_guard guard(_lock);
    lifted.swap(_lifted);
  }
  if (!lifted) return;
  _log("Orders of client " + std::to_string(_settings.IB_CLIENT_ID) + " up to " +
       std::to_string(lifted->highest) + " are known to the gateway: order IDs go on from " +
       std::to_string(lifted->highest + 1) + ", not " + std::to_string(lifted->from));
}

void GatewaySession::on_connect_error(long reqId, int errorCode, const std::string& errorString) {
  if (reqId != -1 || classify_gateway_error(errorCode) != GatewayErrorClass::Error) return;
  const std::string failure = gateway_error_status_message(errorCode, errorString);
  std::lock_guard guard(_lock);
  if (start_waiting(_phase)) _start_failure = failure;
  // A reconnection attempt's connection: the gateway's reason, should it close the connection.
  if (_phase == SessionPhase::Resuming) {
    _attempt_failure = "error " + std::to_string(errorCode) + ": " + errorString;
  }
}

LinkChange GatewaySession::on_link_report(int code, const std::string& text) {
  std::lock_guard guard(_lock);
  return _link.on_report(code, text);
}

std::optional<std::string> GatewaySession::ib_link_lost_by() const {
  std::lock_guard guard(_lock);
  return _link.lost_by();
}

void GatewaySession::ask_again_after_data_lost() {
  _refused(-1, _client.reqAccountUpdates(true, _account_code()));
  std::string account;
  std::optional<std::string> refusal;
  {
    std::lock_guard guard(_lock);
    account = _account_id;
    refusal = _account_refusal;
  }
  // As at the login: an IB_ACCOUNT that is not this login's leaves no P&L to follow.
  if (!refusal || !account.empty()) {
    _refused(-1, _client.reqPnL(static_cast<int>(PNL_REQ_ID), account, ""));
  }
  if (_steps.on_data_lost) _steps.on_data_lost();
}

void GatewaySession::_refused(long req_id, const tws::RequestOutcome& outcome) {
  if (outcome.sent()) return;
  // During the start-up a refusal is the start's last connection error, as the gateway's are.
  on_connect_error(req_id, outcome.code, outcome.text);
  log_refused(_out, req_id, outcome);
}

void GatewaySession::on_managed_accounts(const std::string& accountsList) {
  const AccountChoice choice = choose_account(accountsList, _settings.IB_ACCOUNT);
  {
    std::lock_guard guard(_lock);
    _account_id = choice.account;
    _account_refusal = choice.refusal;
  }
  // An IB_ACCOUNT that is not this login's leaves no account whose P&L to follow.
  if (!choice.refusal || !choice.account.empty()) {
    _log("Account ID: " + choice.account + " \u2014 subscribing to real-time P&L");
    try {
      _refused(-1, _client.reqPnL(static_cast<int>(PNL_REQ_ID), choice.account, ""));
    } catch (const std::exception& e) {
      _log(std::string("reqPnL error: ") + e.what());
    }
  }
  if (choice.refusal) {
    _log(*choice.refusal);
    _status.emit(account_refusal_kind(*choice.refusal), *choice.refusal);
  }
}

std::string GatewaySession::account_id() const {
  std::lock_guard guard(_lock);
  return _account_id;
}

std::optional<std::string> GatewaySession::account_refusal() const {
  std::lock_guard guard(_lock);
  return _account_refusal;
}

void GatewaySession::on_connection_closed() {
  // With IB_RECONNECT on, signals now wait until a reconnection has adopted its exits.
  const Moved moved = _move(SessionEvent::ConnectionClosed);
  {
    // The gateway's link to IB is its own again on the next connection, which says if it is lost.
    std::lock_guard guard(_lock);
    _link.on_new_connection();
  }
  // At shutdown, "stopped" is the session's last word: shutdown writes it.
  if (!shutting_down(moved.from))
    _status.emit(status_kind::CONNECTION_CLOSED, "Connection to IB Gateway closed");
}

void GatewaySession::shutdown() {
  if (shutting_down(_move(SessionEvent::Shutdown).from)) return;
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
  quietly([&] { _refused(-1, _client.reqAccountUpdates(false, _account_code())); });
  std::string account;
  {
    std::lock_guard guard(_lock);
    account = _account_id;
  }
  if (!account.empty()) {
    quietly([&] { _refused(-1, _client.cancelPnL(static_cast<int>(PNL_REQ_ID))); });
  }
  try {
    _client.disconnect();
  } catch (const std::exception& e) {
    quietly([&] { _log(std::string("Error during disconnect: ") + e.what()); });
  }
  // The reader may still be handing on what it read before the close (an account update after a
  // fill): the host hears it before "stopped", which is the last line of the session.
  _reader_done.wait_for(READER_END_WAIT);
  // Only a session that had a connection (the gateway's close or this disconnect reported it)
  // tells the host it stopped.
  if (close_heard_at_shutdown(_phase_now())) {
    quietly([&] { _status.emit(status_kind::DISCONNECTED, "Disconnected from IB Gateway"); });
  }
}

long GatewaySession::next_id() {
  return next_ids(1);
}

long GatewaySession::next_ids(int count) {
  std::lock_guard guard(_lock);
  return _next_order_id.take(count);
}

}  // namespace quillon
