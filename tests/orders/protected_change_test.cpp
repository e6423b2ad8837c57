// The protection book on its own: a protected change's terms are handed out once, when its order's
// reports say what it left, with the fill's average price; a later change of the symbol drops a
// protection still waiting. No socket, no output.
#include "orders/protected_change.h"

#include <gtest/gtest.h>

#include <thread>

namespace quillon {
namespace {

// +2 -> -2: change 4 sells 4; its exits will be 5 and 6.
ChangeProtection reversal() {
  ChangeProtection t;
  t.symbol = "MNQ";
  t.change_id = 4;
  t.stop_id = 5;
  t.eod_id = 6;
  t.before = 2;
  t.change_qty = 4;
  t.change_side = Side::Sell;
  return t;
}

TEST(ProtectedChanges, TheGroupNamesTheChangeOrder) {
  EXPECT_EQ(protected_oca_group("MNQ", 1005), "aqp_MNQ_1005");
  EXPECT_EQ(protected_change_of("MNQ", "aqp_MNQ_1005"), 1005);
  for (const char* other :
       {"aq_MNQ_1005", "aqp_MES_1005", "aqp_MNQ_", "aqp_MNQ_10x", "aqp_MNQ_-4", "aqp_MNQ_0", ""}) {
    EXPECT_EQ(protected_change_of("MNQ", other), 0) << other;
  }
}

TEST(ProtectedChanges, EachEndOfTheChangeOrderHandsItsTermsOutOnce) {
  struct Step {
    char kind;  // 'E' execution (qty, price), 'S' status (status, filled, avg)
    double qty;
    double price;
    OrderStatus status = OrderStatus::Submitted;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::size_t due_at;  // the step that hands out (steps.size(): none)
    std::int64_t position;
    double fill_price;
    double filled;
  };
  const Case cases[] = {
      {"executions add up",
       {{'E', 1, 21000.0}, {'E', 3, 21004.0}, {'S', 4, 0, OrderStatus::Filled}},
       1,
       -2,
       21003.0,
       4},
      {"Filled before the executions: the status's average",
       {{'S', 4, 21002.5, OrderStatus::Filled}, {'E', 4, 21002.0}},
       0,
       -2,
       21002.5,
       4},
      {"a working status hands out nothing",
       {{'S', 2, 21000.0, OrderStatus::Submitted}},
       1,
       0,
       0,
       0},
      {"cancelled after a part: the part's position",
       {{'E', 1, 21000.0}, {'S', 1, 21000.0, OrderStatus::Cancelled}},
       1,
       1,
       21000.0,
       1},
      {"inactive with nothing: nothing to measure from",
       {{'S', 0, 0.0, OrderStatus::Inactive}},
       0,
       2,
       0.0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProtectedChanges book;
    book.expect(reversal());
    std::optional<ProtectionDue> due;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      std::optional<ProtectionDue> got = s.kind == 'E'
                                             ? book.on_execution(4, s.qty, s.price)
                                             : book.on_status(4, s.status, s.qty, s.price);
      EXPECT_EQ(got.has_value(), i == c.due_at) << i;
      if (got) {
        due = got;
        book.placed("MNQ");
      }
    }
    if (c.due_at >= c.steps.size()) {
      EXPECT_FALSE(due);
      continue;
    }
    ASSERT_TRUE(due);
    EXPECT_EQ(due->terms.stop_id, 5);
    EXPECT_EQ(due->position, c.position);
    EXPECT_EQ(due->fill_price, c.fill_price);
    EXPECT_EQ(due->filled, c.filled);
  }
}

TEST(ProtectedChanges, ARepeatedExecutionCountsOnce) {
  ProtectedChanges book;
  book.expect(reversal());
  EXPECT_FALSE(book.on_execution(4, 2, 21000.0, "e1"));
  EXPECT_FALSE(book.on_execution(4, 2, 21000.0, "e1")) << "the same execution again";
  const auto due = book.on_execution(4, 2, 21002.0, "e2");
  ASSERT_TRUE(due);
  EXPECT_EQ(due->filled, 4);
  EXPECT_EQ(due->fill_price, 21001.0);
}

TEST(ProtectedChanges, ALaterChangeDropsAProtectionStillWaitingAndWaitsForOneBeingSent) {
  ProtectedChanges book;
  book.expect(reversal());
  EXPECT_EQ(book.drop("MES"), std::nullopt);
  EXPECT_EQ(book.drop("MNQ"), 4);
  EXPECT_FALSE(book.on_execution(4, 4, 21000.0)) << "dropped: its exits would be wrongly sized";

  // Handed out and being sent: the next change of MNQ waits until the exits are sent, so that it
  // finds them recorded and cancels them.
  book.expect(reversal());
  ASSERT_TRUE(book.on_execution(4, 4, 21000.0));
  bool dropped = false;
  std::thread change([&] {
    EXPECT_EQ(book.drop("MNQ"), std::nullopt);
    dropped = true;
  });
  book.placed("MNQ");
  change.join();
  EXPECT_TRUE(dropped);
}

}  // namespace
}  // namespace quillon
