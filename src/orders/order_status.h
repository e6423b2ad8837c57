// The gateway's order statuses, read where a report comes in (the TWS edge). An order no longer
// works at the gateway after "Filled", a cancel (by us, by IB, or through the API by another
// session) or "Inactive". One list for the order records and the open-order lists read by the
// sweep and by exit adoption. Pure.
#pragma once

#include <string_view>

#include "orders/order_types.h"

namespace quillon {

// True for "Filled", "Cancelled", "ApiCancelled" and "Inactive".
bool order_finished(std::string_view status);

// What an orderStatus report's status means for the order's record: Filled, Cancelled (also
// "ApiCancelled"), Inactive, or Submitted for every status of a working order ("PreSubmitted",
// "PendingCancel", ... and any the list does not know).
OrderStatus reported_status(std::string_view status);

}  // namespace quillon
