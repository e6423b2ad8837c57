// Test helper: an EWrapper that records each callback with the names IB's official Python client
// gives its callbacks and arguments (as tests/data/tws/protobuf/responses.json records them), and
// a matcher of a recorded callback against the vector's. Objects in the vector list only the
// attributes that differ from a newly made object; those are compared, by the same names.
// Quantities "Decimal(n)" compare as the number n, the unset quantity as UNSET_DOUBLE.
#pragma once

#include <charconv>
#include <string>
#include <vector>

#include "host/json.h"
#include "tws/ewrapper.h"

namespace quillon::tws::testing {

// Turns a Contract into a JSON object keyed by the attribute names the vectors use.
// officialMismatch looks attributes up by these keys, so a renamed key, or an attribute a vector
// lists but this table lacks, shows up as "not recorded" rather than as a wrong value. Every field
// is written, default or not, because the choice of what to compare belongs to the vector.
inline json::Value officialContract(const Contract& c) {
  return json::Object{{"conId", c.conId},
                      {"symbol", c.symbol},
                      {"secType", c.secType},
                      {"lastTradeDateOrContractMonth", c.lastTradeDateOrContractMonth},
                      {"strike", c.strike},
                      {"multiplier", c.multiplier},
                      {"exchange", c.exchange},
                      {"primaryExchange", c.primaryExchange},
                      {"currency", c.currency},
                      {"localSymbol", c.localSymbol},
                      {"tradingClass", c.tradingClass}};
}

// Builds the order's JSON in two steps: the conditions first, as an array in their own order, then
// the flat fields with that array placed under "conditions". Order is significant, since
// officialMismatch pairs array items by position.
inline json::Value officialOrder(const Order& o) {
  json::Array conditions;
  for (const auto& c : o.conditions) {
    json::Object cond{{"conjunction", c->conjunction}};
    // The conditions are held through their base type, so the cast finds out which kind this one
    // is. Any kind other than TimeCondition yields null and is recorded with its conjunction
    // alone; a vector that lists further attributes for such a condition then fails with "not
    // recorded" until a branch is added here.
    if (const auto* t = dynamic_cast<const TimeCondition*>(c.get())) {
      cond.emplace_back("class", "TimeCondition");
      cond.emplace_back("isMore", t->isMore);
      cond.emplace_back("time", t->time);
    }
    conditions.push_back(cond);
  }
  return json::Object{{"orderId", o.orderId},
                      {"clientId", o.clientId},
                      {"permId", o.permId},
                      {"action", o.action},
                      {"totalQuantity", o.totalQuantity},
                      {"orderType", o.orderType},
                      {"lmtPrice", o.lmtPrice},
                      {"auxPrice", o.auxPrice},
                      {"tif", o.tif},
                      {"ocaGroup", o.ocaGroup},
                      {"ocaType", o.ocaType},
                      {"parentId", o.parentId},
                      {"outsideRth", o.outsideRth},
                      {"transmit", o.transmit},
                      {"account", o.account},
                      {"conditions", conditions},
                      {"parentPermId", o.parentPermId}};
}

// Used by execDetails for its nested "execution" argument. Quantities such as shares and cumQty
// stay plain numbers here; it is the vector's "Decimal(n)" text that officialValue converts to
// meet them.
inline json::Value officialExecution(const Execution& e) {
  return json::Object{{"execId", e.execId},
                      {"time", e.time},
                      {"acctNumber", e.acctNumber},
                      {"exchange", e.exchange},
                      {"side", e.side},
                      {"shares", e.shares},
                      {"price", e.price},
                      {"permId", e.permId},
                      {"clientId", e.clientId},
                      {"orderId", e.orderId},
                      {"cumQty", e.cumQty},
                      {"avgPrice", e.avgPrice},
                      {"liquidation", e.liquidation},
                      {"lastLiquidity", e.lastLiquidity}};
}

// Each override packs its arguments under the vector's argument names and hands them to add, which
// appends one entry to calls. An entry has the same shape as a vector's callback, so
// officialMismatch can take the two side by side. A callback not overridden here leaves no entry.
class OfficialCallbacks : public EWrapper {
 public:
  // Entries stand in the order the callbacks arrived, one per call, repeats included. No lock
  // guards the vector, so a test that receives callbacks on another thread has to let that thread
  // finish before reading it.
  std::vector<json::Value> calls;

  void nextValidId(long orderId) override { add("nextValidId", {{"orderId", orderId}}); }
  void error(long reqId, int code, const std::string& text, const std::string& json) override {
    add("error", {{"reqId", reqId},
                  {"errorCode", code},
                  {"errorString", text},
                  {"advancedOrderRejectJson", json}});
  }
  void managedAccounts(const std::string& list) override {
    add("managedAccounts", {{"accountsList", list}});
  }
  void currentTime(long t) override { add("currentTime", {{"time", t}}); }
  void updateAccountValue(const std::string& key, const std::string& val,
                          const std::string& currency, const std::string& account) override {
    add("updateAccountValue",
        {{"key", key}, {"val", val}, {"currency", currency}, {"accountName", account}});
  }
  void updatePortfolio(const Contract& c, double position, double marketPrice, double marketValue,
                       double averageCost, double unrealizedPNL, double realizedPNL,
                       const std::string& account) override {
    add("updatePortfolio", {{"contract", officialContract(c)},
                            {"position", position},
                            {"marketPrice", marketPrice},
                            {"marketValue", marketValue},
                            {"averageCost", averageCost},
                            {"unrealizedPNL", unrealizedPNL},
                            {"realizedPNL", realizedPNL},
                            {"accountName", account}});
  }
  void updateAccountTime(const std::string& t) override {
    add("updateAccountTime", {{"timeStamp", t}});
  }
  void accountDownloadEnd(const std::string& a) override {
    add("accountDownloadEnd", {{"accountName", a}});
  }
  void pnl(long reqId, double daily, double unrealized, double realized) override {
    add("pnl", {{"reqId", reqId},
                {"dailyPnL", daily},
                {"unrealizedPnL", unrealized},
                {"realizedPnL", realized}});
  }
  // The attributes go in as a nested object, which officialMismatch descends into, so a difference
  // is reported with a path such as ".args.attrib.pastLimit".
  void tickPrice(long id, int field, double price, const TickAttrib& a) override {
    add("tickPrice", {{"reqId", id},
                      {"tickType", field},
                      {"price", price},
                      {"attrib", json::Object{{"canAutoExecute", a.canAutoExecute},
                                              {"pastLimit", a.pastLimit},
                                              {"preOpen", a.preOpen}}}});
  }
  void tickSize(long id, int field, double size) override {
    add("tickSize", {{"reqId", id}, {"tickType", field}, {"size", size}});
  }
  // The id is keyed "tickerId" here, while the other tick callbacks use "reqId"; the keys must
  // follow the vector, not each other.
  void tickReqParams(long id, double minTick, const std::string& bbo, int perms) override {
    add("tickReqParams", {{"tickerId", id},
                          {"minTick", minTick},
                          {"bboExchange", bbo},
                          {"snapshotPermissions", perms}});
  }
  void marketDataType(long reqId, int type) override {
    add("marketDataType", {{"reqId", reqId}, {"marketDataType", type}});
  }
  void execDetails(long reqId, const Contract& c, const Execution& e) override {
    add("execDetails",
        {{"reqId", reqId}, {"contract", officialContract(c)}, {"execution", officialExecution(e)}});
  }
  void execDetailsEnd(long reqId) override { add("execDetailsEnd", {{"reqId", reqId}}); }
  // The recorded names differ from the C++ ones: the callback becomes "commissionAndFeesReport",
  // commission becomes "commissionAndFees", and yield becomes "yield_", as yield is a reserved
  // word in Python.
  void commissionReport(const CommissionReport& r) override {
    add("commissionAndFeesReport",
        {{"commissionAndFeesReport",
          json::Object{{"execId", r.execId},
                       {"commissionAndFees", r.commission},
                       {"currency", r.currency},
                       {"realizedPNL", r.realizedPNL},
                       {"yield_", r.yield},
                       {"yieldRedemptionDate", r.yieldRedemptionDate}}}});
  }
  // Of the order state only the status is recorded, so a vector that lists another orderState
  // attribute is reported as "not recorded".
  void openOrder(long orderId, const Contract& c, const Order& o, const OrderState& s) override {
    add("openOrder", {{"orderId", orderId},
                      {"contract", officialContract(c)},
                      {"order", officialOrder(o)},
                      {"orderState", json::Object{{"status", s.status}}}});
  }
  // The empty object still gives the entry an "args" member, which the comparison needs to find
  // even when there is nothing inside it to compare.
  void openOrderEnd() override { add("openOrderEnd", json::Object{}); }
  void orderStatus(long orderId, const std::string& status, double filled, double remaining,
                   double avgFillPrice, long long permId, long parentId, double lastFillPrice,
                   int clientId, const std::string& whyHeld, double mktCapPrice) override {
    add("orderStatus", {{"orderId", orderId},
                        {"status", status},
                        {"filled", filled},
                        {"remaining", remaining},
                        {"avgFillPrice", avgFillPrice},
                        {"permId", permId},
                        {"parentId", parentId},
                        {"lastFillPrice", lastFillPrice},
                        {"clientId", clientId},
                        {"whyHeld", whyHeld},
                        {"mktCapPrice", mktCapPrice}});
  }

 private:
  // Takes the arguments by value so that the braced lists at the call sites build the object
  // directly, and then moves it into the entry.
  void add(const char* name, json::Object args) {
    calls.push_back(json::Object{{"callback", name}, {"args", std::move(args)}});
  }
};

// The vector's value as ours would be: "Decimal(n)" as the number n (the unset one: UNSET_DOUBLE).
inline json::Value officialValue(const json::Value& v) {
  if (!v.is_string()) return v;
  const std::string& s = v.as_string();
  // rfind with position 0 can match only at the start, so this is a prefix test; text that merely
  // contains "Decimal(" further on stays a string.
  if (s.rfind("Decimal(", 0) != 0) return v;
  // The prefix is 8 characters and the closing parenthesis 1, hence the 9: "Decimal(100)" has 12
  // characters, so 3 are taken from position 8, giving "100".
  const std::string digits = s.substr(8, s.size() - 9);
  // Compared as text before any conversion, because this number, 2^127 - 1, has more digits than a
  // double can hold, and it must become the UNSET_DOUBLE marker rather than a large quantity.
  if (digits == "170141183460469231731687303715884105727") return UNSET_DOUBLE;
  double d = 0.0;
  // from_chars ignores the locale, so the decimal point is read alike on every machine; d keeps
  // its 0.0 if no number can be read.
  std::from_chars(digits.data(), digits.data() + digits.size(), d);
  return d;
}

// Only the expected side goes through officialValue; ours already holds plain numbers.
inline bool sameOfficialValue(const json::Value& expected, const json::Value& ours) {
  const json::Value e = officialValue(expected);
  if (e.is_number() && ours.is_number()) {
    // Both sides become doubles so that an integer 100 in the vector equals a recorded 100.0. The
    // equality is exact, with no tolerance.
    const double a = e.is_integer() ? static_cast<double>(e.as_integer()) : e.as_real();
    const double b = ours.is_integer() ? static_cast<double>(ours.as_integer()) : ours.as_real();
    return a == b;
  }
  return e == ours;
}

// Empty when `ours` carries every argument of `expected` (a vector's callback) alike; else what
// differs. Arguments ours does not have (errorTime: no EWrapper argument) are not compared.
inline std::string officialMismatch(const json::Value& expected, const json::Value& ours,
                                    const std::string& path = "") {
  // A "class" member marks an object of the Python client, whose attributes sit one level down in
  // "differsFromDefault"; that member must be present, as it is dereferenced below. Objects
  // without "class", such as the callback entry and its args, are compared member by member
  // further down.
  if (expected.is_object() && expected.find("class")) {
    const json::Value* differs = expected.find("differsFromDefault");
    if (!ours.is_object()) return path + ": not an object";
    for (const auto& [name, value] : differs->as_object()) {
      if (name == "smartComboRoutingParams") continue;  // combos: not carried
      const json::Value* mine = ours.find(name);
      if (!mine) return path + "." + name + ": not recorded";
      // The path grows by one name per level and the first difference ends the search, so a
      // failure names a single place, for instance ".args.contract.symbol".
      if (std::string why = officialMismatch(value, *mine, path + "." + name); !why.empty())
        return why;
    }
    return "";
  }
  if (expected.is_array()) {
    // The sizes are checked first, which keeps the index below valid for both arrays and makes a
    // missing or an extra item a difference.
    if (!ours.is_array() || ours.as_array().size() != expected.as_array().size()) {
      return path + ": not the same number of items";
    }
    for (std::size_t i = 0; i < expected.as_array().size(); ++i) {
      if (std::string why = officialMismatch(expected.as_array()[i], ours.as_array()[i],
                                             path + "[" + std::to_string(i) + "]");
          !why.empty()) {
        return why;
      }
    }
    return "";
  }
  if (expected.is_object()) {
    for (const auto& [name, value] : expected.as_object()) {
      const json::Value* mine = ours.find(name);
      if (!mine) {
        // The exemption applies only when ours lacks the name; any other missing name is a
        // mismatch.
        if (name == "errorTime") continue;
        return path + "." + name + ": not recorded";
      }
      if (std::string why = officialMismatch(value, *mine, path + "." + name); !why.empty())
        return why;
    }
    return "";
  }
  // What is left are single values: strings, numbers, booleans and null. The message prints the
  // expected value after conversion, so "Decimal(100)" appears as the number that was really
  // compared.
  if (!sameOfficialValue(expected, ours)) {
    return path + ": expected " + json::write(officialValue(expected)) + ", got " +
           json::write(ours);
  }
  return "";
}

}  // namespace quillon::tws::testing
