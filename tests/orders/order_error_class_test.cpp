// The classification of gateway error codes for the bridge's own orders, as a table: what each
// code means for the host (a refusal it must hear of, a cancellation judged by who asked, an
// acknowledgement or a warning that stays a diagnostic, our client's own "not sent").
#include <gtest/gtest.h>

#include <set>

#include "orders/order_error_class.h"

namespace quillon {
namespace {

using C = OrderErrorClass;

TEST(OrderErrorClass, EachCodeHasTheMeaningOfIbsPublishedList) {
  const struct {
    int code;
    C cls;
  } cases[] = {
      {103, C::Refusal},            // duplicate order id
      {110, C::Refusal},            // price off the tick grid
      {200, C::Refusal},            // no security definition
      {201, C::Refusal},            // order rejected
      {203, C::Refusal},            // not allowed for this account
      {135, C::Refusal},            // a child whose parent is unknown
      {10268, C::Refusal},          // unsupported attribute
      {463, C::Refusal},            // rejected by the gateway's checks, no status after it
      {10006, C::Refusal},          // missing parent order
      {10318, C::Refusal},          // rejected by the gateway's checks, on a stop
      {435, C::AccountRefusal},     // no account named where the login manages several
      {436, C::AccountRefusal},     // no allocation named: a multi-account or advisor login
      {202, C::Cancellation},       // cancelled: ours or not, judged by who asked
      {161, C::Acknowledgement},    // cancel of an order already done
      {10147, C::Acknowledgement},  // order to cancel not found
      {10148, C::Acknowledgement},  // cannot be cancelled: Filled / Cancelled
      {399, C::Warning},            // held until the market opens: the order stands
      {2109, C::Warning},           // outside-RTH attribute ignored
      {504, C::NotSent},            // not connected
      {509, C::NotSent},            // send failed
      {579, C::NotSent},            // text the protocol cannot carry
      {2104, C::Unlisted},          // farm notices are not about orders
      {1100, C::Unlisted},          // connectivity: reported by the session
      {55555, C::Unlisted},         // a code no row knows: settled on evidence
      {0, C::Unlisted},
      {-1, C::Unlisted},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_order_error(c.code), c.cls) << "code " << c.code;
  }
}

TEST(OrderErrorClass, EveryRowGivesItsReasonOnceInCodeOrder) {
  std::set<int> seen;
  int previous = 0;
  for (const auto& row : order_error_table()) {
    EXPECT_FALSE(row.reason.empty()) << row.code;
    EXPECT_GT(row.code, previous) << "rows out of order or repeated at " << row.code;
    EXPECT_NE(row.cls, C::Unlisted) << row.code;
    EXPECT_EQ(classify_order_error(row.code), row.cls);
    previous = row.code;
  }
}

// Refused, cancelled or never sent: the order is dead at the gateway and no longer in flight.
TEST(OrderErrorClass, WhichCodesEndTheOrder) {
  struct Case {
    int code;
    bool ends;
  };
  for (const Case& c :
       {Case{201, true}, Case{202, true}, Case{504, true}, Case{579, true}, Case{436, true},
        Case{463, true}, Case{55555, false}, Case{161, false}, Case{10148, false}, Case{399, false},
        Case{2109, false}, Case{2104, false}, Case{1100, false}}) {
    EXPECT_EQ(order_error_ends_order(c.code), c.ends) << c.code;
  }
}

// Only a refusal the account's set-up causes carries a hint, and it says what to mend.
TEST(OrderErrorClass, OnlyTheAccountsSetUpGivesAHint) {
  for (const auto& row : order_error_table()) {
    EXPECT_EQ(order_error_hint(row.code).empty(), row.cls != C::AccountRefusal) << row.code;
  }
  EXPECT_NE(order_error_hint(436).find("the account's set-up"), std::string_view::npos);
  EXPECT_TRUE(order_error_hint(55555).empty());
}

}  // namespace
}  // namespace quillon
