/*
 * Checks how order IDs are handed out from the gateway's next valid ID. A report can raise the
 * next ID but not lower it, and a block is taken whole or refused with an OrderIdError that leaves
 * the next ID where it was.
 */
#include "broker/order_ids.h"

#include <gtest/gtest.h>

#include <string>

namespace quillon {
namespace {

TEST(OrderIds, NothingBeforeTheFirstNextValidId) {
  OrderIds ids;
  EXPECT_THROW(ids.take(), OrderIdError);
}

TEST(OrderIds, TheGatewayMovesAllocationUpButNeverBack) {
  OrderIds ids;
  EXPECT_EQ(ids.on_next_valid_id(41), std::nullopt);
  EXPECT_EQ(ids.take(), 41);
  // Takes 42 to 44 and returns the first, which leaves 45 next.
  EXPECT_EQ(ids.take(3), 42);
  // A report below the next ID returns the ID that stays in force; an accepted one returns
  // nullopt.
  EXPECT_EQ(ids.on_next_valid_id(44), 45);  // 44 was handed out
  EXPECT_EQ(ids.on_next_valid_id(-7), 45);
  EXPECT_EQ(ids.take(), 45);
  EXPECT_EQ(ids.on_next_valid_id(46), std::nullopt);
  EXPECT_EQ(ids.on_next_valid_id(90), std::nullopt);
  EXPECT_EQ(ids.take(), 90);
}

// The whole block must fit: three IDs from 2147483646 would end at 2147483648, which the message
// names. With the largest 64-bit value the first ID is already out of range, and the message names
// that one.
TEST(OrderIds, AnIdTheApiCannotCarryIsNeverHandedOut) {
  const struct {
    long first;  // the gateway's next valid ID
    int count;
    const char* message;  // empty: taken
  } cases[] = {
      {0, 1, "order ID 0 is outside the TWS API's range 1..2147483647"},
      {-5, 3, "order ID -5 is outside the TWS API's range 1..2147483647"},
      {2147483647, 1, ""},
      {2147483646, 3, "order ID 2147483648 is outside the TWS API's range 1..2147483647"},
      {2147483648, 1, "order ID 2147483648 is outside the TWS API's range 1..2147483647"},
      {9223372036854775807, 3,
       "order ID 9223372036854775807 is outside the TWS API's range 1..2147483647"},
  };
  for (const auto& c : cases) {
    OrderIds ids;
    ids.on_next_valid_id(c.first);
    if (std::string(c.message).empty()) {
      EXPECT_EQ(ids.take(c.count), c.first);
      continue;
    }
    try {
      ids.take(c.count);
      ADD_FAILURE() << "taken: " << c.first << " x" << c.count;
    } catch (const OrderIdError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // Nothing was taken: what can still be sent is handed out from the same place.
    if (c.first > 0 && c.first <= MAX_ORDER_ID) {
      // After the refused block of three, a single take still gets 2147483646.
      EXPECT_EQ(ids.take(), c.first);
    }
  }
}

}  // namespace
}  // namespace quillon
