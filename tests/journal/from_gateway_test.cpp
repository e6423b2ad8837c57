// The journal's rows made from the gateway's reports and the bridge's own orders: execution times
// in the forms the gateway writes, and each order of a bracket named by its role.
#include "journal/from_gateway.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace quillon::journal {
namespace {

using namespace std::chrono;

// Every form the gateway writes an execution time in names one instant: 14:32:07 UTC on 15
// January 2026 (09:32:07 in New York, standard time), and in July, in summer time, 13:32:07 UTC.
TEST(FromGateway, ExecutionTimesAreReadInEveryFormTheGatewayWrites) {
  const UtcMicros january = UtcMicros{sys_days{year{2026} / 1 / 15}} + 14h + 32min + 7s;
  const UtcMicros july = UtcMicros{sys_days{year{2026} / 7 / 15}} + 13h + 32min + 7s;
  const struct {
    const char* text;
    std::optional<UtcMicros> instant;
  } cases[] = {
      {"20260115 14:32:07 UTC", january},
      {"20260115-14:32:07", january},
      {"20260115  14:32:07", january},
      {"20260115 14:32:07", january},
      {"20260115 14:32:07 GMT", january},
      {"20260115 14:32:07 Etc/UTC", january},
      {"20260115 09:32:07 US/Eastern", january},
      {"20260115 09:32:07 America/New_York", january},
      {"20260715 09:32:07 US/Eastern", july},
      {"20260115 08:32:07 US/Central", january},
      {"20260115 15:32:07 Europe/Berlin", january},
      {"20260115 09:32:07 EST", january},
      {"20260115 09:32:07 -0500", january},
      {"20260115 09:32:07 -05:00", january},
      {"20260115 16:02:07 +0130", january},
      {"20260115 14:32:07 +00:00", january},
      {"20260115-14:32:07 US/Eastern", std::nullopt},  // the dash form is UTC: no zone after it
      {"20260115 14:32:07 Mars/Olympus", std::nullopt},
      {"20260115 14:32:07 +2500", std::nullopt},
      {"20260115 14:32:07 +05:0", std::nullopt},
      {"2026011514:32:07", std::nullopt},
      {"20261315 14:32:07", std::nullopt},
      {"20260115 24:32:07", std::nullopt},
      {"", std::nullopt},
      {"20260115 14:32", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_execution_time(c.text), c.instant) << c.text;
  }
}

// The last evening of March in New York is already April in UTC: the execution's month is read
// from its own instant.
TEST(FromGateway, AnEveningExecutionInNewYorkIsOfTheNextUtcDay) {
  const auto parsed = parse_execution_time("20260331 20:15:00 US/Eastern");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, UtcMicros{sys_days{year{2026} / 4 / 1}} + 15min);
}

TEST(FromGateway, AnExecutionWithoutAReadableTimeTakesTheTimeItCame) {
  tws::Contract contract;
  contract.symbol = "MNQ";
  contract.lastTradeDateOrContractMonth = "202606";
  tws::Execution e;
  e.execId = "E1";
  e.time = "20260115 09:32:07 Mars/Olympus";
  e.side = "SLD";
  e.shares = 2;
  e.price = 20000.0;
  e.orderId = 2;
  e.permId = 99;
  e.clientId = 7;
  const UtcMicros received = UtcMicros{sys_days{year{2026} / 1 / 15}} + 14h;
  const ExecutionRecord r = execution_record("DU1", contract, e, received);
  EXPECT_EQ(r.time, received);
  EXPECT_EQ(r.account, "DU1");
  EXPECT_EQ(r.perm_id, 99);
  EXPECT_EQ(r.contract_month, "202606");
  EXPECT_FALSE(r.fill_line_written);
}

TEST(FromGateway, EachOrderOfABracketIsNamedByItsRole) {
  tws::Contract contract;
  contract.symbol = "MNQ";
  tws::Order entry;
  entry.orderId = 10;
  entry.orderType = "MKT";
  entry.transmit = false;
  tws::Order stop;
  stop.orderId = 11;
  stop.orderType = "STP";
  stop.parentId = 10;
  stop.auxPrice = 20026.0;
  stop.ocaGroup = "aq_MNQ_10";
  tws::Order eod;
  eod.orderId = 12;
  eod.orderType = "MKT";
  eod.parentId = 10;
  auto condition = std::make_shared<tws::TimeCondition>();
  condition->time = "20260115 15:55:00 America/New_York";
  eod.conditions.push_back(condition);
  tws::Order change;
  change.orderId = 13;
  change.orderType = "MKT";
  // A protected change's exits: no parent, grouped under change order 13.
  tws::Order protect_stop = stop;
  protect_stop.orderId = 14;
  protect_stop.parentId = 0;
  protect_stop.ocaGroup = "aqp_MNQ_13";
  tws::Order protect_eod = eod;
  protect_eod.orderId = 15;
  protect_eod.parentId = 0;
  protect_eod.ocaGroup = "aqp_MNQ_13";
  // A group of someone else's with no parent is no exit of ours.
  tws::Order other = change;
  other.orderId = 16;
  other.ocaGroup = "aqp_MNQ_x";
  const struct {
    const tws::Order* order;
    const char* role;
    long bracket;
  } cases[] = {{&entry, ROLE_ENTRY, 10},       {&stop, ROLE_STOP, 10},
               {&eod, ROLE_EOD_EXIT, 10},      {&change, ROLE_CHANGE, 0},
               {&protect_stop, ROLE_STOP, 13}, {&protect_eod, ROLE_EOD_EXIT, 13},
               {&other, ROLE_CHANGE, 0}};
  for (const auto& c : cases) {
    const OrderSentRecord r = order_sent_record("DU1", 7, contract, *c.order, UtcMicros{});
    EXPECT_EQ(r.role, c.role) << c.order->orderId;
    EXPECT_EQ(r.bracket_id, c.bracket) << c.order->orderId;
    EXPECT_EQ(r.order_id, c.order->orderId);
  }
  EXPECT_EQ(order_sent_record("DU1", 7, contract, stop, UtcMicros{}).stop_price, 20026.0);
  EXPECT_EQ(order_sent_record("DU1", 7, contract, entry, UtcMicros{}).stop_price, std::nullopt);
  EXPECT_EQ(order_sent_record("DU1", 7, contract, eod, UtcMicros{}).time_condition,
            "20260115 15:55:00 America/New_York");
}

}  // namespace
}  // namespace quillon::journal
