/*
 * Detects silence by comparing byte counts between polls, so the quiet time runs from the poll
 * that noticed a change, not from the byte's actual arrival.
 */
#include "broker/liveness.h"

namespace quillon {

void LivenessWatch::reset(double now, std::uint64_t received) {
  _received = received;
  _heard_at = now;
  _pinged_at.reset();
  _reported = false;
}

LivenessAction LivenessWatch::poll(double now, std::uint64_t received) {
  if (received != _received) {
    const bool was_reported = _reported;
    reset(now, received);
    return was_reported ? LivenessAction::Responding : LivenessAction::None;
  }
  if (_reported) return LivenessAction::None;
  if (!_pinged_at) {
    if (now - _heard_at < SILENCE_BEFORE_PING) return LivenessAction::None;
    _pinged_at = now;
    return LivenessAction::Ping;
  }
  // With an unchanged count after reset at 0, a poll at 30 returns Ping and one at 40
  // NotResponding.
  if (now - *_pinged_at < PING_ANSWER_WAIT) return LivenessAction::None;
  _reported = true;
  return LivenessAction::NotResponding;
}

}  // namespace quillon
