#include "broker/liveness.h"

namespace quillon {

void LivenessWatch::reset(double now, std::uint64_t received) {
  received_ = received;
  heard_at_ = now;
  pinged_at_.reset();
  reported_ = false;
}

LivenessAction LivenessWatch::poll(double now, std::uint64_t received) {
  if (received != received_) {
    const bool was_reported = reported_;
    reset(now, received);
    return was_reported ? LivenessAction::Responding : LivenessAction::None;
  }
  if (reported_) return LivenessAction::None;
  if (!pinged_at_) {
    if (now - heard_at_ < SILENCE_BEFORE_PING) return LivenessAction::None;
    pinged_at_ = now;
    return LivenessAction::Ping;
  }
  if (now - *pinged_at_ < PING_ANSWER_WAIT) return LivenessAction::None;
  reported_ = true;
  return LivenessAction::NotResponding;
}

}  // namespace quillon
