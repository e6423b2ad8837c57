// The session watch thread: it notices a gateway that stopped answering (liveness) and, with
// IB_RECONNECT on, brings a lost connection back: attempts with backoff, then the subscriptions
// again, the month's executions (fills made while away are reported once), and the live bracket
// exits adopted again before signals are taken again.
// Thread: the watch thread, started by connect_and_run once the first connection stands and ended
// by shutdown or the destructor. It owns connect() and the reader thread after the start-up.
// Locks: the session's `_lock` only briefly for fields; no request or wait while holding it.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "broker/gateway_session.h"
#include "broker/liveness.h"
#include "broker/reconnect_backoff.h"
#include "broker/refused_request.h"
#include "host/messages.h"

namespace quillon {
namespace {

// How often the watch looks at the connection.
constexpr double WATCH_INTERVAL = 0.2;  // seconds
// The same wait for the order ID as at start-up, here per reconnection attempt.
constexpr auto RECONNECT_ORDER_ID_WAIT = std::chrono::seconds(10);
constexpr auto WAIT_SLICE = std::chrono::milliseconds(50);

constexpr std::string_view NOT_RESPONDING = "IB Gateway not responding";

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

}  // namespace

double GatewaySession::_next_jitter() {
  static thread_local std::mt19937 random{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(random);
}

bool GatewaySession::reader_finished() const {
  if (!_reader_done.is_set()) return false;
  std::lock_guard guard(_lock);
  return !_attempt_under_way;
}

bool GatewaySession::_begin_attempt() {
  std::lock_guard guard(_lock);
  // Marked in the same step as the shutting-down test, so that main sees an attempt under way or
  // none at all.
  if (shutting_down(_phase)) return false;
  _attempt_under_way = true;
  return true;
}

void GatewaySession::_end_attempt() {
  std::lock_guard guard(_lock);
  _attempt_under_way = false;
}

void GatewaySession::_start_watch() {
  _watch = std::thread([this] { _watch_main(); });
}

void GatewaySession::_stop_watching() {
  _watch_stop.set();
  if (_watch.joinable() && _watch.get_id() != std::this_thread::get_id()) _watch.join();
}

void GatewaySession::_watch_main() {
  LivenessWatch liveness;
  liveness.reset(_clock.monotonic_seconds(), _client.bytesReceived());
  while (!_watch_stop.wait_for_seconds(WATCH_INTERVAL)) {
    if (_reader_done.is_set()) {
      // The connection is over. Without reconnection there is nothing more to watch.
      if (!_settings.IB_RECONNECT || shutting_down(_phase_now())) return;
      if (!_reconnect()) return;
      liveness.reset(_clock.monotonic_seconds(), _client.bytesReceived());
      continue;
    }
    switch (liveness.poll(_clock.monotonic_seconds(), _client.bytesReceived())) {
      case LivenessAction::None:
        break;
      case LivenessAction::Ping:
        request_current_time();
        break;
      case LivenessAction::NotResponding:
        _log(std::string(NOT_RESPONDING) + ": nothing received for " +
             seconds_text(SILENCE_BEFORE_PING + PING_ANSWER_WAIT) + " s");
        _status.emit(status_kind::GATEWAY_NOT_RESPONDING, NOT_RESPONDING);
        if (_settings.IB_RECONNECT && !shutting_down(_phase_now())) {
          _log("Dropping the connection to IB Gateway to reconnect");
          _client.disconnect();
        }
        break;
      case LivenessAction::Responding: {
        // The host's status goes back to what the account allows, so that it does not show the
        // gateway as silent until the next account update, and a later episode is seen anew.
        _log("IB Gateway responding again");
        _steps.on_responding();
        break;
      }
    }
    if (_steps.on_interval) _steps.on_interval();
  }
}

bool GatewaySession::_reconnect() {
  if (_reader.joinable()) _reader.join();  // its message loop has returned
  // Signals wait for the adoption of the next connection (the close may still be being reported
  // by the thread that ended the connection).
  _move(SessionEvent::ReconnectBegins);
  double delay = reconnect_delay(1, _next_jitter());
  _log("Reconnecting to IB Gateway in " + seconds_text(delay) + " s");
  for (int attempt = 1;; ++attempt) {
    if (_watch_stop.wait_for_seconds(delay)) return false;
    std::string refused_by;
    const std::string failure = _reconnect_once(refused_by);
    if (shutting_down(_phase_now())) return false;
    if (failure.empty()) {
      _told_refusal.clear();
      _log("Reconnected to IB Gateway (attempt " + std::to_string(attempt) + ")");
      // "running" was held back until signals are taken: the host may send them from that line.
      if (signals_allowed(_phase_now()) && _steps.on_resumed) _steps.on_resumed();
      return true;
    }
    // A refusal the gateway explains is told once per episode: the host would otherwise see an
    // ordinary restart, retried for ever. Nothing listening (the restart itself) stays stderr's.
    if (!refused_by.empty() && refused_by != _told_refusal) {
      _told_refusal = refused_by;
      // Written directly: the memory keeps the close's line, which the attempts' closes repeat.
      _out.emit(status_message(status_kind::RECONNECTION_REFUSED,
                               "IB Gateway refused the reconnection (" + refused_by +
                                   "); the bridge tries again"));
    }
    delay = reconnect_delay(attempt + 1, _next_jitter());
    _log("Reconnect attempt " + std::to_string(attempt) + " failed: " + failure +
         "; next attempt in " + seconds_text(delay) + " s");
  }
}

std::string GatewaySession::_reconnect_once(std::string& refused_by) {
  if (!_begin_attempt()) return "shutting down";
  {
    std::lock_guard guard(_lock);
    _attempt_failure.clear();
  }
  struct Unmark {
    GatewaySession& session;
    ~Unmark() { session._end_attempt(); }
  } unmark{*this};
  _order_id_event.clear();
  // One deadline for the connect, the handshake and the order ID, as at start-up.
  const auto deadline = std::chrono::steady_clock::now() + RECONNECT_ORDER_ID_WAIT;
  const tws::ConnectOutcome connected =
      _client.connect(_settings.IB_HOST, _settings.IB_PORT, _settings.IB_CLIENT_ID, deadline);
  if (!connected.connected()) {
    // Nothing listens, or the handshake failed: the attempt's own line says why. Anything else
    // (its startApi not written, a connection still there) is written as it comes.
    if (connected.code == tws::UNSUPPORTED_VERSION) {
      refused_by = "error " + std::to_string(connected.code) + ": " + connected.text;
      return connected.text;
    }
    if (connected.code == tws::CONNECT_FAIL) return connected.text;
    if (connected.code != 0) _refused(-1, {connected.code, connected.text});
    return "could not connect";
  }
  // Shutdown's disconnect may have come before this connection.
  if (shutting_down(_move(SessionEvent::AttemptConnected).to)) {
    _client.disconnect();
    return "shutting down";
  }
  _log("Negotiated the " + _client.negotiation());
  _reader_done.clear();
  _reader = std::thread([this] { _reader_main(); });

  bool have_order_id = false;
  while (!have_order_id && !_reader_done.is_set() && std::chrono::steady_clock::now() < deadline) {
    have_order_id = _order_id_event.wait_for(WAIT_SLICE);
  }
  if (!have_order_id) {
    const bool ended = _reader_done.is_set();
    _client.disconnect();
    _reader.join();
    if (ended) {
      std::lock_guard guard(_lock);
      refused_by = _attempt_failure;  // the gateway's error before it closed, if any
    }
    return ended ? "the connection ended before the next valid order ID"
                 : "no next valid order ID within 10 s";
  }

  // The gateway forgot every subscription with the old connection.
  _refused(-1, _client.reqAccountUpdates(true, _account_code()));
  _steps.on_connected(true);
  _move(SessionEvent::Resumed);  // signals are taken again, unless this connection closed already
  return "";
}

}  // namespace quillon
