/*
 * Keeps one optional 64-bit counter, the next ID to hand out, which the gateway's notices can only
 * raise once it is set and which take() advances. Until a notice sets it, take() throws. The range
 * of a nextValidId is checked in take(), not on arrival.
 */
#include "broker/order_ids.h"

#include <string>

namespace quillon {

std::optional<long> OrderIds::on_next_valid_id(long id) {
  if (_next && id < *_next) return static_cast<long>(*_next);
  _next = id;
  return std::nullopt;
}

std::optional<long> OrderIds::on_listed_order(long id) {
  if (id <= 0 || id > MAX_ORDER_ID) return std::nullopt;
  const std::int64_t above = std::int64_t{id} + 1;
  if (!_next) {
    _next = above;
    return std::nullopt;
  }
  if (above <= *_next) return std::nullopt;
  const auto replaced = static_cast<long>(*_next);
  _next = above;
  return replaced;
}

long OrderIds::take(int count) {
  if (!_next) throw OrderIdError("no order ID has arrived from the gateway");
  const std::int64_t first = *_next;
  // The first ID that cannot be sent, if any; compared before adding, so nothing overflows.
  std::optional<std::int64_t> bad;
  if (first <= 0 || first > MAX_ORDER_ID) {
    bad = first;
  } else if (first > MAX_ORDER_ID - (count - 1)) {
    bad = std::int64_t{MAX_ORDER_ID} + 1;
  }
  if (bad) {
    throw OrderIdError("order ID " + std::to_string(*bad) + " is outside the TWS API's range 1.." +
                       std::to_string(MAX_ORDER_ID));
  }
  // After the last ID, 2147483647, this becomes 2147483648, which 64 bits hold and the next call
  // rejects.
  _next = first + count;
  return static_cast<long>(first);
}

}  // namespace quillon
