/*
 * Checks the order builders term by term against an expected order that starts from the library's
 * defaults and sets what that kind of order should carry. One shared comparison catches both a
 * wrong term and a sampled default changed by mistake. It leaves out the conditions, so each test
 * that builds an order checks those itself. The end-of-day tests pass in a fake clock, which fixes
 * the trading date, and expect a malformed close time to throw instead of giving an order.
 */
#include "orders/order_templates.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

using namespace std::chrono;

// `expected` is a default Order with the listed terms set; the comparison covers every term a
// builder sets and a sample of the others, which must keep their defaults.
void expect_only_listed_fields_changed(const tws::Order& built, const tws::Order& expected) {
  // No expected order sets an id, so the builders must leave orderId at its default.
  EXPECT_EQ(built.orderId, expected.orderId);
  EXPECT_EQ(built.action, expected.action);
  EXPECT_EQ(built.orderType, expected.orderType);
  EXPECT_EQ(built.totalQuantity, expected.totalQuantity);
  EXPECT_EQ(built.lmtPrice, expected.lmtPrice);
  EXPECT_EQ(built.auxPrice, expected.auxPrice);
  EXPECT_EQ(built.tif, expected.tif);
  EXPECT_EQ(built.outsideRth, expected.outsideRth);
  EXPECT_EQ(built.parentId, expected.parentId);
  EXPECT_EQ(built.ocaGroup, expected.ocaGroup);
  EXPECT_EQ(built.ocaType, expected.ocaType);
  EXPECT_EQ(built.eTradeOnly, expected.eTradeOnly);
  EXPECT_EQ(built.firmQuoteOnly, expected.firmQuoteOnly);
  EXPECT_EQ(built.conditionsIgnoreRth, expected.conditionsIgnoreRth);
  EXPECT_EQ(built.conditionsCancelOrder, expected.conditionsCancelOrder);
  EXPECT_EQ(built.transmit, expected.transmit);
  EXPECT_EQ(built.goodAfterTime, expected.goodAfterTime);
  EXPECT_EQ(built.goodTillDate, expected.goodTillDate);
  EXPECT_EQ(built.account, expected.account);
  EXPECT_EQ(built.orderRef, expected.orderRef);
  EXPECT_EQ(built.hidden, expected.hidden);
  EXPECT_EQ(built.trailStopPrice, expected.trailStopPrice);
  EXPECT_EQ(built.minQty, expected.minQty);
  EXPECT_EQ(built.cashQty, expected.cashQty);
  EXPECT_EQ(built.usePriceMgmtAlgo, expected.usePriceMgmtAlgo);
  EXPECT_EQ(built.clientId, expected.clientId);
}

TEST(OrderTemplates, MarketOrder) {
  tws::Order expected;
  expected.action = "SELL";
  expected.orderType = "MKT";
  expected.totalQuantity = 2;
  expected.tif = "DAY";
  // Set explicitly, so the test does not depend on the library's default for these flags.
  expected.eTradeOnly = false;
  expected.firmQuoteOnly = false;
  expected.transmit = true;
  const tws::Order built = _market_order(Side::Sell, 2);
  expect_only_listed_fields_changed(built, expected);
  EXPECT_TRUE(built.conditions.empty());
}

TEST(OrderTemplates, StopOrder) {
  tws::Order expected;
  expected.action = "SELL";
  expected.orderType = "STP";
  expected.totalQuantity = 1;
  expected.auxPrice = 20576.25;
  expected.tif = "GTC";
  // With GTC, this keeps the stop working outside regular hours and past the day's end.
  expected.outsideRth = true;
  expected.parentId = 1001;
  expected.ocaGroup = "aq_MNQ_1001";
  expected.ocaType = 1;
  expected.eTradeOnly = false;
  expected.firmQuoteOnly = false;
  // Untransmitted, the stop is held at TWS until a later order of its bracket is sent with
  // transmit true, as the end-of-day order is.
  expected.transmit = false;
  const tws::Order built = _stop_order(Side::Sell, 1, 20576.25, 1001, "aq_MNQ_1001");
  expect_only_listed_fields_changed(built, expected);
  EXPECT_TRUE(built.conditions.empty());
}

TEST(OrderTemplates, EndOfDayOrderWithItsTimeCondition) {
  // 14:00 UTC on a July day, when US Eastern time is four hours behind UTC.
  FakeClock clock(sys_days{year_month_day{year{2025}, month{7}, day{15}}} + hours{14});
  tws::Order expected;
  expected.action = "BUY";
  expected.orderType = "MKT";
  expected.totalQuantity = 3;
  expected.tif = "DAY";
  expected.outsideRth = false;
  expected.parentId = 7;
  expected.ocaGroup = "aq_ES_7";
  expected.ocaType = 1;
  expected.eTradeOnly = false;
  expected.firmQuoteOnly = false;
  expected.conditionsIgnoreRth = false;
  expected.transmit = true;
  const tws::Order built = _eod_market_order(Side::Buy, 3, 7, "aq_ES_7", "15:59:00", clock);
  expect_only_listed_fields_changed(built, expected);

  ASSERT_EQ(built.conditions.size(), 1u);
  // Both checks are ASSERTs because the index and the static_cast below are only valid if they
  // hold.
  ASSERT_EQ(built.conditions[0]->type(), tws::OrderConditionType::Time);
  const auto& condition = static_cast<const tws::TimeCondition&>(*built.conditions[0]);
  const tws::TimeCondition fresh;
  EXPECT_TRUE(condition.isMore);
  // 15:59:00 Eastern plus four hours is 19:59:00 UTC, on the clock's date. A winter date would
  // give 20:59:00.
  EXPECT_EQ(condition.time, "20250715-19:59:00");
  EXPECT_EQ(condition.conjunction, fresh.conjunction);
}

TEST(OrderTemplates, EndOfDayOrderFailsOnAMalformedCloseTime) {
  FakeClock clock;
  // The seconds are required: "15:59" is refused, and so is a JSON null.
  EXPECT_THROW(_eod_market_order(Side::Buy, 1, 7, "g", "15:59", clock), CloseTimeError);
  EXPECT_THROW(_eod_market_order(Side::Buy, 1, 7, "g", json::Value(nullptr), clock),
               CloseTimeError);
}

}  // namespace
}  // namespace quillon
