// IB's pacing limit for what a client sends: no more than 50 messages in any one-second window.
// Above it the gateway answers error 100 and may close the connection, so the client delays a
// message until the window has room, in the order the messages come; nothing is dropped or
// reordered, and below the limit nothing waits.
// "Any window" is meant strictly: every interval of one second, both ends included, wherever it
// starts, holds at most 50 send times. So the 51st message goes only once the 50th before it is
// more than a second old; one that went at exactly a second later would share the closed window
// [oldest, oldest + 1 s] with the 50 before it.
// Pure: times are passed in. Not thread-safe: EClient keeps one under its send mutex.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>

namespace quillon::tws {

inline constexpr std::size_t MAX_MESSAGES_PER_SECOND = 50;

class PacingGuard {
 public:
  using Time = std::chrono::steady_clock::time_point;

  // How long a message that is ready at `now` must wait: zero while fewer than the limit went out
  // in the second up to `now`, else until just past one second after the oldest of the last 50.
  std::chrono::steady_clock::duration delay(Time now) const;
  // A message went out at `at` (not earlier than the previous one).
  void sent(Time at);

 private:
  std::array<Time, MAX_MESSAGES_PER_SECOND> _last{};  // ring of the latest send times
  std::size_t _next = 0;                              // slot of the oldest once full
  std::size_t _count = 0;
};

}  // namespace quillon::tws
