// The order statuses after which an order no longer works at the gateway: filled, cancelled (by
// us, by IB, or through the API by another session) or inactive. One list for the orders in
// flight, the order fates and the open-order lists read by the sweep and by exit adoption. Pure.
#pragma once

#include <string_view>

namespace quillon {

// True for "Filled", "Cancelled", "ApiCancelled" and "Inactive".
bool order_finished(std::string_view status);

}  // namespace quillon
