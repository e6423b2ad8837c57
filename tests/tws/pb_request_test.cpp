// Our requests in the protobuf protocol against the bytes IB's official client (API 10.46) writes
// at server version 213 for the same calls, byte for byte: ids, lengths, which fields are present
// (absent is not zero) and their order. The calls are the bridge's (protobuf/README.md).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "scenario.h"
#include "tws/pb_request_encoder.h"
#include "tws/request_encoder.h"

namespace quillon::tws {
namespace {

using namespace testing;

// Each byte becomes two lowercase digits, high half first, so 0xd1 gives "d1". The loop variable
// is unsigned because a plain char may be signed: a byte of 0x80 or more would then be negative
// and index before the start of digits.
std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// Without the multiplier the field keeps the default of Contract, which lets
// reqMktData_noMultiplier check that the encoder accepts the contract and writes what was recorded
// for it.
Contract mnq(bool withMultiplier = true) {
  Contract c;
  c.symbol = "MNQ";
  c.secType = "FUT";
  c.exchange = "CME";
  c.currency = "USD";
  c.lastTradeDateOrContractMonth = "202703";
  if (withMultiplier) c.multiplier = "2";
  return c;
}

// Sets just these five fields. The others keep the defaults of Order, so the byte comparison also
// shows how the encoder treats fields nobody filled in.
Order order(const std::string& action, double quantity, const std::string& type,
            const std::string& tif, bool transmit) {
  Order o;
  o.action = action;
  o.totalQuantity = quantity;
  o.orderType = type;
  o.tif = tif;
  o.transmit = transmit;
  return o;
}

// Child of the order that the table places as 1001. It shares its OCA group with timeExit(), and
// both names must stay equal for the two exits to belong together. Transmit is false here and in
// the parent; the time exit, placed last as 1003, carries true.
Order stopLoss() {
  Order o = order("SELL", 2, "STP", "GTC", false);
  o.auxPrice = 20576.25;
  o.outsideRth = true;
  o.parentId = 1001;
  o.ocaGroup = "aq_MNQ_1001";
  o.ocaType = 1;
  return o;
}

// The other exit of the same parent and OCA group: a market order held back by a time condition
// instead of a stop price.
Order timeExit() {
  Order o = order("SELL", 2, "MKT", "DAY", true);
  o.parentId = 1001;
  o.ocaGroup = "aq_MNQ_1001";
  o.ocaType = 1;
  auto t = std::make_shared<TimeCondition>();
  t->isMore = true;
  t->time = "20270115-20:59:00";
  t->conjunction = "a";
  o.conditions.push_back(t);
  return o;
}

// The client id is the one startApi uses in the table below.
ExecutionFilter filter() {
  ExecutionFilter f;
  f.clientId = 7;
  f.time = "20270301-00:00:00";
  return f;
}

// Each recorded case by name: how the bridge makes that request.
const std::map<std::string, std::function<std::optional<std::string>()>>& calls() {
  // Built once and kept, so the iterators that the test takes from separate calls() belong to the
  // same map. The keys must equal the recorded case names, and the lambdas encode nothing until
  // the test calls them.
  static const std::map<std::string, std::function<std::optional<std::string>()>> table = {
      {"startApi", [] { return pb::encodeStartApi(7, ""); }},
      {"reqAccountUpdates_subscribe", [] { return pb::encodeReqAccountUpdates(true, ""); }},
      {"reqAccountUpdates_unsubscribe", [] { return pb::encodeReqAccountUpdates(false, ""); }},
      {"reqAccountUpdates_subscribe_account",
       [] { return pb::encodeReqAccountUpdates(true, "DU111"); }},
      {"reqMarketDataType", [] { return pb::encodeReqMarketDataType(3); }},
      {"reqMktData", [] { return pb::encodeReqMktData(100, mnq(), "", false, false, {}); }},
      {"reqMktData_noMultiplier",
       [] { return pb::encodeReqMktData(100, mnq(false), "", false, false, {}); }},
      {"cancelMktData", [] { return pb::encodeCancelMktData(100); }},
      {"reqExecutions", [] { return pb::encodeReqExecutions(7001, filter()); }},
      {"reqPnL", [] { return pb::encodeReqPnL(8002, "DU111", ""); }},
      {"cancelPnL", [] { return pb::encodeCancelPnL(8002); }},
      {"reqOpenOrders", [] { return pb::encodeReqOpenOrders(); }},
      {"reqAllOpenOrders", [] { return pb::encodeReqAllOpenOrders(); }},
      {"reqCurrentTime", [] { return pb::encodeReqCurrentTime(); }},
      {"cancelOrder", [] { return pb::encodeCancelOrder(1002, ""); }},
      {"placeOrder_parentMkt",
       [] { return pb::encodePlaceOrder(1001, mnq(), order("BUY", 2, "MKT", "DAY", false)); }},
      {"placeOrder_stopLoss", [] { return pb::encodePlaceOrder(1002, mnq(), stopLoss()); }},
      {"placeOrder_timeExit", [] { return pb::encodePlaceOrder(1003, mnq(), timeExit()); }},
      {"placeOrder_reversal",
       [] { return pb::encodePlaceOrder(1004, mnq(), order("SELL", 4, "MKT", "DAY", true)); }},
  };
  return table;
}

TEST(PbRequests, EveryRecordedRequestIsReproducedByteForByte) {
  const json::Value vectors = loadJson("protobuf/requests.json");
  std::size_t compared = 0;
  for (const json::Value& c : at(vectors, "cases").as_array()) {
    const std::string& name = at(c, "name").as_string();
    // The handshake has no entry in the table, so the lookup below would stop the test; the hello
    // is tested on its own.
    if (name == "handshake") continue;
    const auto call = calls().find(name);
    // Stops here, as going on would dereference the end iterator.
    ASSERT_NE(call, calls().end()) << "no call for the recorded case " << name;
    const std::optional<std::string> frame = call->second();
    ASSERT_TRUE(frame.has_value()) << name;
    EXPECT_EQ(hex(*frame), at(c, "frameHex").as_string()) << name;
    ++compared;
  }
  // The loop finds a recorded case without a call; this count finds the reverse. If one of the 19
  // calls had no recording, compared would end at 18.
  EXPECT_EQ(compared, calls().size()) << "every call of the table has its recorded case";
}

TEST(PbRequests, TheHelloOffersTheProtobufVersionAlone) {
  // The bytes are "API" and a NUL, the length 4 in four bytes, high byte first, then "v213". With
  // equal bounds the version stands alone, not as a range.
  EXPECT_EQ(hex(encodeHello(213, 213)),
            "41504900000000047632313"
            "3");
}

// As in the text protocol, a text IB's clients refuse is never sent; and the multiplier, a number
// in this protocol, must be one.
TEST(PbRequests, ATextThatCannotBeSentRefusesTheRequest) {
  // Two bytes beyond ASCII here, a control character in the next line.
  EXPECT_FALSE(pb::encodeReqPnL(8002, "DU\xc3\xa9", "").has_value());
  EXPECT_FALSE(pb::encodeReqAccountUpdates(true, "DU1\x01").has_value());
  Contract odd = mnq();
  // Printable text, so only the conversion to a number can refuse it, in both requests that carry
  // the contract.
  odd.multiplier = "two";
  EXPECT_FALSE(pb::encodeReqMktData(100, odd, "", false, false, {}).has_value());
  EXPECT_FALSE(pb::encodePlaceOrder(1001, odd, order("BUY", 2, "MKT", "DAY", true)).has_value());
}

}  // namespace
}  // namespace quillon::tws
