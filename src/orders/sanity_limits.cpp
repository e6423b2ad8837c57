/*
 * Judges a signal's target without shared state: first the raw position value, then the product of
 * direction and size. check_target goes from what an order can carry to what the account allows,
 * and the two account limits are skipped when only_reduces accepts the move. The first limit
 * failed ends the check with its text in the refusal; an unset refusal means the target passed.
 */
#include "orders/sanity_limits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "account/validation.h"
#include "host/number_format.h"

namespace quillon {
namespace {

std::string beyond_order(const std::string& what) {
  return what + " is beyond the largest order quantity " + std::to_string(MAX_ORDER_QUANTITY);
}

}  // namespace

bool only_reduces(std::int64_t target, std::int64_t current) {
  if (target == 0) return true;
  // A flip is no reduction even when it leaves fewer contracts: 5 to -2 gives false.
  if ((target > 0) != (current > 0) || current == 0) return false;
  return target > 0 ? target <= current : target >= current;
}

std::optional<std::string> position_refusal(const std::string& sym, const json::Value* position) {
  if (position == nullptr || !position->is_real()) return std::nullopt;
  const double value = position->as_real();
  if (!std::isfinite(value)) {
    return "Target for " + sym + " from position " + json::write(*position) +
           " is not a finite number";
  }
  const double whole = std::trunc(value);
  // The upper bound is exclusive because 2^63 is one past the largest 64-bit value, while -2^63
  // itself fits.
  if (whole >= -9223372036854775808.0 && whole < 9223372036854775808.0) return std::nullopt;
  return beyond_order("Target for " + sym + " from position " + json::write(*position));
}

TargetVerdict check_target(const TargetCheck& c) {
  TargetVerdict v;
  const std::string from =
      " (position " + std::to_string(c.direction) + " x size " + std::to_string(c.size) + ")";
  // On overflow the target holds the wrapped product, so the text names the two factors instead.
  if (__builtin_mul_overflow(c.direction, c.size, &v.target)) {
    v.refusal = beyond_order("Target for " + c.sym + from);
    return v;
  }
  const std::string target = "Target " + std::to_string(v.target) + " for " + c.sym;
  if (v.target > MAX_ORDER_QUANTITY || v.target < -MAX_ORDER_QUANTITY) {
    v.refusal = beyond_order(target);
    return v;
  }
  std::int64_t delta = 0;
  // Both ends can be within the limit while the order between them is not: -6000000000000000 to
  // 6000000000000000 needs 12000000000000000.
  if (__builtin_sub_overflow(v.target, c.current, &delta) || delta > MAX_ORDER_QUANTITY ||
      delta < -MAX_ORDER_QUANTITY) {
    v.refusal = beyond_order(target + " needs an order from position " + std::to_string(c.current) +
                             " that");
    return v;
  }
  if (only_reduces(v.target, c.current)) return v;
  // The negation cannot overflow, since the target is within MAX_ORDER_QUANTITY by now.
  const std::int64_t size = v.target < 0 ? -v.target : v.target;
  if (c.max_position && size > *c.max_position) {
    v.refusal = target + " is beyond MAX_POSITION=" + std::to_string(*c.max_position);
    v.kind = status_kind::TARGET_BEYOND_MAX_POSITION;
    return v;
  }
  // With the readiness check's tolerance, relative for large accounts, a size from a budget of
  // RISK_PCT <= 1 always passes here despite the rounding of the sizing quotient.
  const double needed = static_cast<double>(size) * c.margin;
  if (c.margin > 0.0 && needed - c.nlv > MARGIN_TOLERANCE * std::max(1.0, std::fabs(c.nlv))) {
    v.refusal = target + " needs initial margin $" + format_thousands(needed) +
                ", more than the net liquidation value $" + format_thousands(c.nlv);
    v.kind = status_kind::TARGET_BEYOND_MARGIN;
  }
  return v;
}

}  // namespace quillon
