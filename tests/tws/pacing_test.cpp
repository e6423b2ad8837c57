#include "tws/pacing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace quillon::tws {
namespace {

using namespace std::chrono_literals;
using Time = PacingGuard::Time;

const Time T0 = Time{} + 1000s;

// Sends `count` messages, each as soon as the guard lets it; their send times.
std::vector<Time> send_all(PacingGuard& guard, int count, Time ready,
                           std::chrono::milliseconds gap) {
  std::vector<Time> times;
  for (int i = 0; i < count; ++i) {
    const Time at = ready + guard.delay(ready);
    guard.sent(at);
    times.push_back(at);
    ready = at + gap;
  }
  return times;
}

TEST(PacingGuard, BelowTheLimitNothingWaits) {
  PacingGuard guard;
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(guard.delay(T0), Time::duration{}) << i;
    guard.sent(T0);
  }
  // Fifty at 20 ms apart fill exactly one second: the next is already free to go.
  PacingGuard steady;
  const auto times = send_all(steady, 200, T0, 20ms);
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_EQ(times[i] - times[i - 1], 20ms) << i;
}

TEST(PacingGuard, ABurstWaitsForTheWindowInItsOrder) {
  const struct {
    int count;
    std::chrono::milliseconds gap;  // between one send and the next message being ready
  } cases[] = {{51, 0ms}, {100, 0ms}, {137, 1ms}, {120, 15ms}, {300, 5ms}};
  for (const auto& c : cases) {
    PacingGuard guard;
    const auto times = send_all(guard, c.count, T0, c.gap);
    // No one-second window holds more than 50: the 51st after any message is a second later.
    for (std::size_t i = 50; i < times.size(); ++i) {
      EXPECT_GE(times[i] - times[i - 50], 1s) << c.count << " at " << i;
    }
    // And none waited longer than that rule needs.
    EXPECT_EQ(times[50] - times[0], std::max<Time::duration>(1s, 50 * c.gap)) << c.count;
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i], times[i - 1]);
  }
}

TEST(PacingGuard, TheWaitIsMeasuredFromTheFiftiethMessageBack) {
  PacingGuard guard;
  for (int i = 0; i < 50; ++i) guard.sent(T0 + i * 10ms);  // the last at T0 + 490 ms
  EXPECT_EQ(guard.delay(T0 + 500ms), 500ms);
  EXPECT_EQ(guard.delay(T0 + 1000ms), Time::duration{});
  guard.sent(T0 + 1000ms);
  EXPECT_EQ(guard.delay(T0 + 1000ms), 10ms);  // the oldest now is T0 + 10 ms
}

}  // namespace
}  // namespace quillon::tws
