// Noticing a gateway that keeps its socket open but has stopped answering. Pure: the caller passes
// the monotonic time and the count of bytes received so far, and acts on what poll() returns.
// After SILENCE_BEFORE_PING of silence we ask for the gateway's time (reqCurrentTime); when still
// nothing has arrived PING_ANSWER_WAIT later, the gateway is reported as not responding, once
// per episode; the next byte from the gateway ends the episode.
// Used by the session watch thread only.
#pragma once

#include <cstdint>
#include <optional>

namespace quillon {

inline constexpr double SILENCE_BEFORE_PING = 30.0;  // seconds
inline constexpr double PING_ANSWER_WAIT = 10.0;     // seconds

enum class LivenessAction {
  None,
  Ping,           // send reqCurrentTime
  NotResponding,  // report the gateway as not responding (once per episode)
  Responding,     // the gateway spoke again after it was reported
};

class LivenessWatch {
 public:
  // A new connection: the silence is counted from `now`, any episode is over.
  void reset(double now, std::uint64_t received);
  LivenessAction poll(double now, std::uint64_t received);

 private:
  std::uint64_t _received = 0;
  double _heard_at = 0.0;
  std::optional<double> _pinged_at;
  bool _reported = false;
};

}  // namespace quillon
