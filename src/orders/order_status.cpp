/*
 * Matches the status text exactly, case included; any other text counts as unfinished.
 */
#include "orders/order_status.h"

namespace quillon {

bool order_finished(std::string_view status) {
  return status == "Filled" || status == "Cancelled" || status == "ApiCancelled" ||
         status == "Inactive";
}

}  // namespace quillon
