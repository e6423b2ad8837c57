// The session phase's table without a socket: the lives a connection goes through (start,
// close, reconnection, shutdown) as sequences of events, the moves that are refused, and the
// questions the bridge asks of a phase.
#include "broker/session_phase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon {
namespace {

using P = SessionPhase;
using E = SessionEvent;

// The refusal test crosses these nine phases with the seven events below under both reconnect
// settings, 126 calls in all. Both arrays are kept by hand: a phase or event added to its enum
// must be added here too, or the sweep passes without visiting it.
constexpr P ALL_PHASES[] = {P::Starting,  P::StartClosed,  P::StartTimedOut,
                            P::Connected, P::Closed,       P::Reconnecting,
                            P::Resuming,  P::ShuttingDown, P::Stopped};
constexpr E ALL_EVENTS[] = {E::OrderId,         E::ConnectionClosed, E::StartEnded,
                            E::ReconnectBegins, E::AttemptConnected, E::Resumed,
                            E::Shutdown};

// The phase a step starts from is not stored: it is the `to` of the step before, or Starting for
// the first.
struct Step {
  E event;
  P to;
};

// Plays `steps` from Starting; every one must be an expected move.
void play(const char* name, bool reconnect, const std::vector<Step>& steps) {
  P phase = P::Starting;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const PhaseMove move = next_phase(phase, steps[i].event, reconnect);
    EXPECT_FALSE(move.unexpected) << name << " step " << i << ": " << event_name(steps[i].event)
                                  << " in " << phase_name(phase);
    // Comparing names rather than enum values makes a failure print readable words.
    EXPECT_EQ(phase_name(move.to), phase_name(steps[i].to))
        << name << " step " << i << ": " << event_name(steps[i].event) << " in "
        << phase_name(phase);
    // The walk goes on from the phase returned, not the one expected. After one wrong move the
    // later steps start from the wrong phase and may fail too, so read the first failure first.
    phase = move.to;
  }
}

TEST(SessionPhase, TheLivesOfAConnection) {
  // Closed means the close was already heard, so Shutdown has nothing to wait for and goes
  // straight to Stopped. A further close there is expected, not refused.
  play("a start, a close without reconnection, shutdown: stopped", false,
       {{E::OrderId, P::Connected},
        {E::ConnectionClosed, P::Closed},
        {E::Shutdown, P::Stopped},
        {E::ConnectionClosed, P::Stopped}});
  // Here no close has been heard when Shutdown comes, so the phase waits in ShuttingDown. An order
  // ID arriving meanwhile must not bring Connected back.
  play("shutdown of a standing connection: stopped once its close is reported", false,
       {{E::OrderId, P::Connected},
        {E::Shutdown, P::ShuttingDown},
        {E::OrderId, P::ShuttingDown},
        {E::ConnectionClosed, P::Stopped}});
  // With reconnect on, the same close leads to Reconnecting instead of Closed. The order ID leaves
  // Resuming as it is; Resumed is the event that leads to Connected.
  play("a reconnection: signals wait until its exits are adopted", true,
       {{E::OrderId, P::Connected},
        {E::ConnectionClosed, P::Reconnecting},
        {E::ReconnectBegins, P::Reconnecting},
        {E::AttemptConnected, P::Resuming},
        {E::OrderId, P::Resuming},
        {E::Resumed, P::Connected}});
  // The first Resumed arrives after its connection was lost. It is accepted but changes nothing;
  // moving to Connected would allow signals with no connection standing.
  play("a reconnection that loses its connection before it is done", true,
       {{E::OrderId, P::Connected},
        {E::ConnectionClosed, P::Reconnecting},
        {E::AttemptConnected, P::Resuming},
        {E::ConnectionClosed, P::Reconnecting},
        {E::Resumed, P::Reconnecting},
        {E::ReconnectBegins, P::Reconnecting},
        {E::AttemptConnected, P::Resuming},
        {E::Resumed, P::Connected}});
  play("the reader's loop returned before the close was reported", true,
       {{E::OrderId, P::Connected},
        {E::ReconnectBegins, P::Reconnecting},
        {E::ConnectionClosed, P::Reconnecting}});
  play("shutdown between attempts: the close was heard already", true,
       {{E::OrderId, P::Connected},
        {E::ConnectionClosed, P::Reconnecting},
        {E::Shutdown, P::Stopped},
        {E::AttemptConnected, P::Stopped},
        {E::ConnectionClosed, P::Stopped}});
  // Unlike a shutdown between attempts, a connection stands during Resuming, so its close is still
  // awaited. The late Resumed must not undo the shutdown.
  play("shutdown while a reconnection resumes", true,
       {{E::OrderId, P::Connected},
        {E::ConnectionClosed, P::Reconnecting},
        {E::AttemptConnected, P::Resuming},
        {E::Shutdown, P::ShuttingDown},
        {E::Resumed, P::ShuttingDown},
        {E::ConnectionClosed, P::Stopped}});
  // After the timeout an order ID no longer leads to Connected, yet it counts as an expected move,
  // whereas the same event in StartClosed is refused.
  play("a start whose connection closes before its order ID, then times out", true,
       {{E::ConnectionClosed, P::StartClosed},
        {E::StartEnded, P::StartTimedOut},
        {E::OrderId, P::StartTimedOut}});
  play("a start that times out with the connection standing", false,
       {{E::StartEnded, P::StartTimedOut}, {E::ConnectionClosed, P::StartTimedOut}});
  play("a new connection announces itself with its order ID", false,
       {{E::OrderId, P::Connected}, {E::ConnectionClosed, P::Closed}, {E::OrderId, P::Connected}});
  play("a close reported before shutdown, with no order ID ever", false,
       {{E::ConnectionClosed, P::StartClosed}, {E::Shutdown, P::Stopped}});
}

TEST(SessionPhase, MovesThatNoFlowMakesAreRefused) {
  struct Case {
    P from;
    E event;
  };
  const Case cases[] = {
      {P::Starting, E::ReconnectBegins},  // the watch starts only after the start
      {P::Starting, E::AttemptConnected},
      {P::StartClosed, E::OrderId},  // its one connection is gone
      {P::StartClosed, E::ConnectionClosed},
      {P::Connected, E::AttemptConnected},
      {P::Closed, E::ConnectionClosed},  // one close per connection
      {P::Closed, E::ReconnectBegins},   // no reconnection without IB_RECONNECT
      {P::Resuming, E::AttemptConnected},
  };
  for (const Case& c : cases) {
    // Reconnect is on for each row, so ReconnectBegins in Closed is refused even with the setting
    // on.
    const PhaseMove move = next_phase(c.from, c.event, true);
    EXPECT_TRUE(move.unexpected) << event_name(c.event) << " in " << phase_name(c.from);
  }
  // Whatever is refused leaves the phase as it was; nothing leads out of a shutdown.
  for (P from : ALL_PHASES) {
    for (E event : ALL_EVENTS) {
      for (bool reconnect : {false, true}) {
        const PhaseMove move = next_phase(from, event, reconnect);
        // Only refused moves are checked for standing still. The reverse does not hold: an
        // accepted move may also keep its phase, as an order ID does in Resuming.
        if (move.unexpected) {
          EXPECT_EQ(move.to, from);
        }
        // This asks only that the new phase is still one of shutdown, because ShuttingDown may
        // rightly move on to Stopped.
        if (shutting_down(from)) {
          EXPECT_TRUE(shutting_down(move.to)) << phase_name(from);
        }
      }
    }
  }
}

TEST(SessionPhase, EachQuestionIsOneReadOfThePhase) {
  struct Case {
    P phase;
    // Rows are filled by position, so this order must match the columns of the table:
    // signals_allowed, shutting_down, start_waiting, close_heard_at_shutdown.
    bool signals, shutting, start_wait, stopped;
  };
  const Case cases[] = {
      {P::Starting, false, false, true, false},       {P::StartClosed, false, false, true, false},
      {P::StartTimedOut, false, false, false, false}, {P::Connected, true, false, false, false},
      {P::Closed, false, false, false, false},        {P::Reconnecting, false, false, false, false},
      {P::Resuming, false, false, false, false},      {P::ShuttingDown, false, true, false, false},
      {P::Stopped, false, true, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(signals_allowed(c.phase), c.signals) << phase_name(c.phase);
    EXPECT_EQ(shutting_down(c.phase), c.shutting) << phase_name(c.phase);
    EXPECT_EQ(start_waiting(c.phase), c.start_wait) << phase_name(c.phase);
    // ShuttingDown and Stopped both count as shutting down; this question separates them, as only
    // Stopped has its close behind it.
    EXPECT_EQ(close_heard_at_shutdown(c.phase), c.stopped) << phase_name(c.phase);
  }
}

}  // namespace
}  // namespace quillon
