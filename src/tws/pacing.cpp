#include "tws/pacing.h"

namespace quillon::tws {

std::chrono::steady_clock::duration PacingGuard::delay(Time now) const {
  if (count_ < MAX_MESSAGES_PER_SECOND) return {};
  // Sent after `oldest + 1 s`, the message shares no closed one-second window with the 50th before
  // it, so no window holds more than 50.
  const Time allowed = last_[next_] + std::chrono::seconds(1) + Time::duration(1);
  return allowed > now ? allowed - now : std::chrono::steady_clock::duration{};
}

void PacingGuard::sent(Time at) {
  last_[next_] = at;
  next_ = (next_ + 1) % MAX_MESSAGES_PER_SECOND;
  if (count_ < MAX_MESSAGES_PER_SECOND) ++count_;
}

}  // namespace quillon::tws
