#include "tws/pacing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace quillon::tws {
namespace {

using namespace std::chrono_literals;
using Time = PacingGuard::Time;
using Duration = Time::duration;

const Time T0 = Time{} + 1000s;
constexpr Duration kTick{1};  // the clock's smallest step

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

// The most send times that any closed window [t, t + 1 s] holds.
std::size_t busiest_second(const std::vector<Time>& times) {
  std::size_t most = 0;
  for (std::size_t i = 0, j = 0; i < times.size(); ++i) {
    while (times[i] - times[j] > 1s) ++j;
    most = std::max(most, i - j + 1);
  }
  return most;
}

TEST(PacingGuard, BelowTheLimitNothingWaits) {
  PacingGuard guard;
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(guard.delay(T0), Duration{}) << i;
    guard.sent(T0);
  }
  // At 21 ms apart the 50th before a message is always more than a second old.
  PacingGuard steady;
  const auto times = send_all(steady, 200, T0, 21ms);
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_EQ(times[i] - times[i - 1], 21ms) << i;
}

TEST(PacingGuard, ABurstWaitsForTheWindowInItsOrder) {
  const struct {
    int count;
    std::chrono::milliseconds gap;  // between one send and the next message being ready
  } cases[] = {{51, 0ms}, {100, 0ms}, {137, 1ms}, {120, 15ms}, {300, 5ms}, {500, 0ms}};
  for (const auto& c : cases) {
    PacingGuard guard;
    const auto times = send_all(guard, c.count, T0, c.gap);
    // No one-second window, ends included, holds more than 50.
    EXPECT_EQ(busiest_second(times), 50u) << c.count;
    for (std::size_t i = 50; i < times.size(); ++i) {
      EXPECT_GT(times[i] - times[i - 50], 1s) << c.count << " at " << i;
    }
    // And none waited longer than that rule needs.
    EXPECT_EQ(times[50] - times[0], std::max<Duration>(1s + kTick, 50 * c.gap)) << c.count;
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i], times[i - 1]);
  }
}

// The waits at exact instants: the window is measured from the 50th message back, and a message
// exactly one second after it would make 51 in the closed window that starts there.
TEST(PacingGuard, TheWaitEndsJustPastOneSecondAfterTheFiftiethMessageBack) {
  PacingGuard guard;
  for (int i = 0; i < 50; ++i) guard.sent(T0 + i * 10ms);  // the last at T0 + 490 ms
  const struct {
    Duration ready;  // after T0
    Duration wait;
  } cases[] = {
      {500ms, 500ms + kTick},       {1000ms - kTick, 2 * kTick}, {1000ms, kTick},
      {1000ms + kTick, Duration{}}, {2000ms, Duration{}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guard.delay(T0 + c.ready), c.wait) << c.ready.count();
  }
  guard.sent(T0 + 1000ms + kTick);
  EXPECT_EQ(guard.delay(T0 + 1000ms + kTick), 10ms);  // the oldest now is T0 + 10 ms
}

// A storm in bursts: groups of requests that come faster than the limit, again and again. Every
// request counts, whichever burst it belongs to: the busiest second never holds more than 50.
TEST(PacingGuard, BurstsOfAnySizeNeverPutMoreThanFiftyInOneSecond) {
  const struct {
    int burst;                      // requests ready at once
    std::chrono::microseconds gap;  // from the start of one burst to the next
  } cases[] = {{43, 999600us}, {43, 500ms}, {50, 1s}, {51, 1s}, {3, 10ms}, {100, 2s}, {7, 1ms}};
  for (const auto& c : cases) {
    PacingGuard guard;
    std::vector<Time> times;
    Time last = T0;
    for (int b = 0; b < 40; ++b) {
      const Time ready_at = T0 + b * c.gap;
      for (int i = 0; i < c.burst; ++i) {
        const Time ready = std::max(ready_at, last);
        last = ready + guard.delay(ready);
        guard.sent(last);
        times.push_back(last);
      }
    }
    EXPECT_LE(busiest_second(times), 50u) << c.burst << " every " << c.gap.count() << " us";
  }
}

}  // namespace
}  // namespace quillon::tws
