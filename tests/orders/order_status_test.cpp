// The one list of finished order statuses, and the gateway's status read as a record's.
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

// The gateway's word, read once where a report comes in: every working status is Submitted.
TEST(OrderStatus, AReportedStatusIsReadAsTheRecordsStatus) {
  struct Case {
    const char* status;
    OrderStatus read;
  };
  for (const Case& c :
       {Case{"Filled", OrderStatus::Filled}, Case{"Cancelled", OrderStatus::Cancelled},
        Case{"ApiCancelled", OrderStatus::Cancelled}, Case{"Inactive", OrderStatus::Inactive},
        Case{"PreSubmitted", OrderStatus::Submitted}, Case{"PendingCancel", OrderStatus::Submitted},
        Case{"filled", OrderStatus::Submitted}, Case{"", OrderStatus::Submitted}}) {
    EXPECT_EQ(reported_status(c.status), c.read) << c.status;
  }
}

}  // namespace
}  // namespace quillon
