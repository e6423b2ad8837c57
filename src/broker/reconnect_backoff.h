// The wait before each reconnection attempt: 1 s before the first, doubling per attempt up to
// 30 s, spread by jitter so that many clients dropped by one gateway restart do not all come back
// in the same instant. Pure; the jitter comes from the caller (a random source in the bridge, a
// fixed one in tests).
#pragma once

namespace quillon {

inline constexpr double RECONNECT_FIRST_DELAY = 1.0;  // seconds
inline constexpr double RECONNECT_MAX_DELAY = 30.0;   // seconds
inline constexpr double RECONNECT_JITTER = 0.2;       // the delay varies by up to +-20 %

// Seconds to wait before attempt `attempt` (1 for the first); `jitter` in [0, 1) moves the
// delay from -20 % (0) to +20 % (towards 1) of the doubled value, never above the maximum.
double reconnect_delay(int attempt, double jitter);

}  // namespace quillon
