#include "broker/order_ids.h"

#include <string>

namespace quillon {

std::optional<long> OrderIds::on_next_valid_id(long id) {
  if (next_ && id < *next_) return static_cast<long>(*next_);
  next_ = id;
  return std::nullopt;
}

long OrderIds::take(int count) {
  if (!next_) throw OrderIdError("no order ID has arrived from the gateway");
  const std::int64_t first = *next_;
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
  next_ = first + count;
  return static_cast<long>(first);
}

}  // namespace quillon
