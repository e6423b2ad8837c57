#include "tws/pacing.h"

namespace quillon::tws {

std::chrono::steady_clock::duration PacingGuard::delay(Time now) const {
  if (_count < MAX_MESSAGES_PER_SECOND) return {};
  // Sent after `oldest + 1 s`, the message shares no closed one-second window with the 50th before
  // it, so no window holds more than 50.
  const Time allowed = _last[_next] + std::chrono::seconds(1) + Time::duration(1);
  return allowed > now ? allowed - now : std::chrono::steady_clock::duration{};
}

void PacingGuard::sent(Time at) {
  _last[_next] = at;
  _next = (_next + 1) % MAX_MESSAGES_PER_SECOND;
  if (_count < MAX_MESSAGES_PER_SECOND) ++_count;
}

}  // namespace quillon::tws
