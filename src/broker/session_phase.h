// The phase of the gateway session's connection and the one table of its moves: which event moves
// which phase where, and which event is unexpected in a phase (the phase then stays and the session
// logs it). Pure: no lock, no I/O; the session keeps its phase under its own `_lock` and asks the
// predicates below, one read each.
#pragma once

#include <string_view>

namespace quillon {

enum class SessionPhase {
  Starting,       // connect_and_run's wait for the first order ID is under way
  StartClosed,    // the start's connection closed before its order ID; the wait runs to its end
  StartTimedOut,  // the start's wait ended without an order ID: the session is only torn down
  Connected,      // the gateway's order ID came on the standing connection: signals are sent
  Closed,         // the connection's close was reported and no reconnection follows
  Reconnecting,   // closed, and the watch brings the connection back (backoff, attempts)
  Resuming,       // a reconnection's connection stands: order ID, subscriptions, exit adoption
  ShuttingDown,   // shutdown began while a connection stood; its close is not reported yet
  Stopped,        // shutting down, and the last connection's close was reported: "stopped"
};

enum class SessionEvent {
  OrderId,           // the gateway's nextValidId
  ConnectionClosed,  // the client reported the connection's close
  StartEnded,        // connect_and_run's wait ended without an order ID
  ReconnectBegins,   // the watch saw the reader's loop return and begins to reconnect
  AttemptConnected,  // a reconnection attempt's connect() succeeded
  Resumed,           // that attempt subscribed again and adopted the live exits
  Shutdown,          // shutdown() was called
};

struct PhaseMove {
  SessionPhase to;  // `from` itself when the phase stays
  bool unexpected;  // no such move from `from`: the phase stays, and the caller says so
};

// `reconnect`: IB_RECONNECT, which decides where a connection's close leads.
PhaseMove next_phase(SessionPhase from, SessionEvent event, bool reconnect);

std::string_view phase_name(SessionPhase phase);
std::string_view event_name(SessionEvent event);

// Signals are turned into requests only in this phase.
inline bool signals_allowed(SessionPhase p) {
  return p == SessionPhase::Connected;
}
inline bool shutting_down(SessionPhase p) {
  return p == SessionPhase::ShuttingDown || p == SessionPhase::Stopped;
}
// An error report now is the start's (kept for its time-out status).
inline bool start_waiting(SessionPhase p) {
  return p == SessionPhase::Starting || p == SessionPhase::StartClosed;
}
// The host heard of the last connection's close and shutdown began: it writes "stopped".
inline bool close_heard_at_shutdown(SessionPhase p) {
  return p == SessionPhase::Stopped;
}

}  // namespace quillon
