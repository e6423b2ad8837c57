// The session phase's moves (see session_phase.h).
#include "broker/session_phase.h"

namespace quillon {

namespace {

using P = SessionPhase;
using E = SessionEvent;

constexpr PhaseMove to(P phase) {
  return {phase, false};
}

}  // namespace

PhaseMove next_phase(P from, E event, bool reconnect) {
  const PhaseMove stay{from, false};
  const PhaseMove unexpected{from, true};
  switch (from) {
    case P::Starting:
      switch (event) {
        case E::OrderId:
          return to(P::Connected);
        case E::ConnectionClosed:
          return to(P::StartClosed);
        case E::StartEnded:
          return to(P::StartTimedOut);
        case E::Shutdown:
          return to(P::ShuttingDown);
        default:
          return unexpected;
      }
    case P::StartClosed:
      switch (event) {
        case E::StartEnded:
          return to(P::StartTimedOut);
        case E::Shutdown:
          return to(P::Stopped);
        default:
          return unexpected;
      }
    case P::StartTimedOut:
      switch (event) {
        // The reader thread may still hand on what it read until the session is torn down.
        case E::OrderId:
        case E::ConnectionClosed:
          return stay;
        case E::Shutdown:
          return to(P::ShuttingDown);
        default:
          return unexpected;
      }
    case P::Connected:
      switch (event) {
        case E::OrderId:     // the gateway may send its next ID again
        case E::StartEnded:  // the ID came just after the start's wait gave up
          return stay;
        case E::ConnectionClosed:
          return to(reconnect ? P::Reconnecting : P::Closed);
        // The reader's loop has returned while the thread that ended the connection is still
        // reporting its close: signals wait from now on.
        case E::ReconnectBegins:
          return to(P::Reconnecting);
        case E::Shutdown:
          return to(P::ShuttingDown);
        default:
          return unexpected;
      }
    case P::Closed:
      switch (event) {
        case E::OrderId:  // a new connection announces itself with its order ID
          return to(P::Connected);
        case E::StartEnded:
          return stay;
        case E::Shutdown:
          return to(P::Stopped);
        default:
          return unexpected;
      }
    case P::Reconnecting:
      switch (event) {
        // Late words of the connection that just ended (a message read before its close, the
        // close reported by another thread), or of an attempt whose startApi could not be written.
        case E::OrderId:
        case E::ConnectionClosed:
        case E::StartEnded:
        case E::ReconnectBegins:
          return stay;
        // The attempt's connection closed before it was done: the next attempt resumes.
        case E::Resumed:
          return stay;
        case E::AttemptConnected:
          return to(P::Resuming);
        case E::Shutdown:
          return to(P::Stopped);
      }
      return unexpected;
    case P::Resuming:
      switch (event) {
        case E::OrderId:  // the attempt waits for it
          return stay;
        case E::ConnectionClosed:
        case E::ReconnectBegins:
          return to(P::Reconnecting);
        case E::Resumed:
          return to(P::Connected);
        case E::Shutdown:
          return to(P::ShuttingDown);
        default:
          return unexpected;
      }
    case P::ShuttingDown:
      if (event == E::ConnectionClosed) return to(P::Stopped);
      return stay;  // only the close still matters; an attempt under way sees the shutdown
    case P::Stopped:
      return stay;
  }
  return unexpected;
}

std::string_view phase_name(P phase) {
  switch (phase) {
    case P::Starting:
      return "Starting";
    case P::StartClosed:
      return "StartClosed";
    case P::StartTimedOut:
      return "StartTimedOut";
    case P::Connected:
      return "Connected";
    case P::Closed:
      return "Closed";
    case P::Reconnecting:
      return "Reconnecting";
    case P::Resuming:
      return "Resuming";
    case P::ShuttingDown:
      return "ShuttingDown";
    case P::Stopped:
      return "Stopped";
  }
  return "?";
}

std::string_view event_name(E event) {
  switch (event) {
    case E::OrderId:
      return "order ID";
    case E::ConnectionClosed:
      return "connection closed";
    case E::StartEnded:
      return "start ended";
    case E::ReconnectBegins:
      return "reconnection begins";
    case E::AttemptConnected:
      return "attempt connected";
    case E::Resumed:
      return "resumed";
    case E::Shutdown:
      return "shutdown";
  }
  return "?";
}

}  // namespace quillon
