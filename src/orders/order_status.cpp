/*
 * Matches the gateway's status words exactly, case included; order_finished is derived from
 * reported_status, so the two cannot disagree about a word.
 */
#include "orders/order_status.h"

namespace quillon {

bool order_finished(std::string_view status) {
  return reported_status(status) != OrderStatus::Submitted;
}

OrderStatus reported_status(std::string_view status) {
  if (status == "Filled") return OrderStatus::Filled;
  if (status == "Cancelled" || status == "ApiCancelled") return OrderStatus::Cancelled;
  if (status == "Inactive") return OrderStatus::Inactive;
  return OrderStatus::Submitted;
}

}  // namespace quillon
