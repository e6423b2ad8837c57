/*
 * Computes a capped, doubling delay with jitter.
 */
#include "broker/reconnect_backoff.h"

#include <algorithm>

namespace quillon {

double reconnect_delay(int attempt, double jitter) {
  double base = RECONNECT_FIRST_DELAY;
  for (int i = 1; i < attempt && base < RECONNECT_MAX_DELAY; ++i) base *= 2.0;
  base = std::min(base, RECONNECT_MAX_DELAY);
  const double spread = 1.0 + RECONNECT_JITTER * (2.0 * std::clamp(jitter, 0.0, 1.0) - 1.0);
  // Capped again, since jitter can push past the maximum: 30 * 1.2 = 36 becomes 30.
  return std::min(base * spread, RECONNECT_MAX_DELAY);
}

}  // namespace quillon
