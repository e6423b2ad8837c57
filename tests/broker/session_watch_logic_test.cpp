// The two clocks of the session watch as plain logic: the reconnection backoff (doubling from 1 s
// to at most 30 s, spread by jitter) and the liveness watch (ping after 30 s of silence, report
// after 10 s more, once per episode, the next byte ends it).
#include <gtest/gtest.h>

#include "broker/liveness.h"
#include "broker/reconnect_backoff.h"

namespace quillon {
namespace {

TEST(ReconnectBackoff, DoublesFromOneSecondToThirtyWithJitterAround) {
  struct Case {
    int attempt;
    double jitter;
    double seconds;
  };
  const Case cases[] = {
      {1, 0.5, 1.0},  {2, 0.5, 2.0},  {3, 0.5, 4.0},      {4, 0.5, 8.0}, {5, 0.5, 16.0},
      {6, 0.5, 30.0}, {7, 0.5, 30.0}, {1000, 0.5, 30.0},  {1, 0.0, 0.8}, {1, 0.99999, 1.2},
      {5, 0.0, 12.8}, {6, 0.0, 24.0}, {6, 0.99999, 30.0},  // never above the maximum
      {1, -3.0, 0.8}, {1, 7.0, 1.2},                       // a source out of range is held to it
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(reconnect_delay(c.attempt, c.jitter), c.seconds, 1e-3)
        << "attempt " << c.attempt << " jitter " << c.jitter;
  }
}

TEST(Liveness, PingAfterSilenceReportOnceThenTheNextByteEndsTheEpisode) {
  LivenessWatch w;
  w.reset(100.0, 5);
  struct Step {
    double now;
    std::uint64_t received;
    LivenessAction expected;
  };
  const Step steps[] = {
      {110.0, 5, LivenessAction::None},
      {120.0, 9, LivenessAction::None},  // a message: the silence starts again
      {149.9, 9, LivenessAction::None},
      {150.0, 9, LivenessAction::Ping},  // 30 s of silence
      {155.0, 9, LivenessAction::None},
      {159.9, 9, LivenessAction::None},
      {160.0, 9, LivenessAction::NotResponding},  // 10 s without an answer
      {200.0, 9, LivenessAction::None},           // once per episode
      {300.0, 9, LivenessAction::None},
      {301.0, 10, LivenessAction::Responding},  // the next byte ends it
      {330.9, 10, LivenessAction::None},
      {331.0, 10, LivenessAction::Ping},  // a new episode can begin
      {332.0, 11, LivenessAction::None},  // answered in time: nothing to report
      {362.0, 11, LivenessAction::Ping},
      {372.0, 11, LivenessAction::NotResponding},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(w.poll(s.now, s.received), s.expected) << "at " << s.now;
  }
  w.reset(400.0, 11);  // a new connection ends the episode without a report
  EXPECT_EQ(w.poll(429.0, 11), LivenessAction::None);
  EXPECT_EQ(w.poll(430.0, 11), LivenessAction::Ping);
}

}  // namespace
}  // namespace quillon
