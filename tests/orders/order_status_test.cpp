// The one list of finished order statuses.
#include "orders/order_status.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

TEST(OrderStatus, FinishedStatusesAndTheStillWorkingOnes) {
  struct Case {
    const char* status;
    bool finished;
  };
  // The match is exact and case-sensitive: lowercase "filled" and an empty status both count as
  // unfinished. So does PendingCancel, because a cancel that was asked for but not confirmed
  // leaves the order open.
  for (const Case& c :
       {Case{"Filled", true}, Case{"Cancelled", true}, Case{"ApiCancelled", true},
        Case{"Inactive", true}, Case{"Submitted", false}, Case{"PreSubmitted", false},
        Case{"PendingSubmit", false}, Case{"PendingCancel", false}, Case{"ApiPending", false},
        Case{"filled", false}, Case{"", false}}) {
    EXPECT_EQ(order_finished(c.status), c.finished) << c.status;
  }
}

}  // namespace
}  // namespace quillon
