// The limits a signal's target must pass before any request is sent for it: a "position" that is a
// finite number, a target and an order quantity within MAX_ORDER_QUANTITY, MAX_POSITION, and an
// initial margin within the net liquidation value. A target that only reduces the position
// (toward zero, on the same side) passes the last two: refusing it would leave more at risk.
// Pure functions of plain values; the trader's place_signal calls them on the main thread.
#pragma once

#include "host/status_kinds.h"

#include <cstdint>
#include <optional>
#include <string>

#include "host/json.h"

namespace quillon {

// The largest quantity an order carries exactly: its totalQuantity is a double (2^53).
inline constexpr std::int64_t MAX_ORDER_QUANTITY = 9007199254740992;

// Why a "position" value gives no target at all: a real that is not finite, or whose whole part is
// past 64 bits. nullopt for every other value (position_direction judges those).
std::optional<std::string> position_refusal(const std::string& sym, const json::Value* position);

// Moves toward zero without crossing it: closing, or shrinking on the same side (staying put
// included).
bool only_reduces(std::int64_t target, std::int64_t current);

struct TargetCheck {
  std::string sym;
  std::int64_t direction = 0;
  std::int64_t size = 1;     // contracts per unit of direction
  std::int64_t current = 0;  // the position the target is compared with
  double nlv = 0.0;
  double margin = 0.0;  // initial margin of one contract; 0 when the table has none
  std::optional<std::int64_t> max_position;
};

struct TargetVerdict {
  std::int64_t target = 0;  // direction x size, when it fits 64 bits
  std::optional<std::string> refusal;
  // The kind of the refusal's status line.
  StatusKind kind = status_kind::TARGET_REFUSED;
};

// The target and, when it must not be traded, why: the reason names the symbol, the target and the
// limit, e.g. "Target 20 for MNQ is beyond MAX_POSITION=10".
TargetVerdict check_target(const TargetCheck& check);

}  // namespace quillon
