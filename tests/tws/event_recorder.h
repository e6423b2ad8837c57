// Test helpers: an EWrapper that records every callback as a JSON event {event, args} with the
// names of the response vectors (tests/data/tws/responses), and a matcher that checks recorded
// events against a vector's expected ones (partial deep match: only the members the vector sets).
//
// Matching rules: null in a vector means "unset" (our DBL_MAX / INT_MAX, an empty or "?" text, or
// a margin text at DBL_MAX); numbers compare as doubles, also against numeric text (multiplier);
// an expected JSON object against our advanced-reject text parses the text first; a boolean
// canAutoExecute compares with the attribute object's canAutoExecute bit.
#pragma once

#include <cfloat>
#include <charconv>
#include <mutex>
#include <string>
#include <vector>

#include "host/json.h"
#include "tws/ewrapper.h"

namespace quillon::tws::testing {

// Turns the unset marker into null, which is what mismatch() looks for where a vector says null.
// The compare is exact, so 0.0 stays a number and is not taken for a missing value.
inline json::Value real(double v) {
  if (v == UNSET_DOUBLE) return nullptr;
  return v;
}
// The same for whole numbers. The wide parameter lets int, long and long long fields share one
// helper, while the compare is still against the int marker: 2147483647 becomes null, 2147483646
// stays a number.
inline json::Value whole(long long v) {
  if (v == UNSET_INTEGER) return nullptr;
  return v;
}

// The keys follow the vectors and not the struct: primaryExchange goes out as primaryExch,
// comboLegsDescrip as comboLegsDescription. mismatch() looks members up by key, so a renamed key
// shows up as "not recorded". The multiplier stays text here and is parsed only when a vector
// gives it as a number.
inline json::Value contractJson(const Contract& c) {
  return json::Object{{"conId", whole(c.conId)},
                      {"symbol", c.symbol},
                      {"secType", c.secType},
                      {"lastTradeDateOrContractMonth", c.lastTradeDateOrContractMonth},
                      {"strike", real(c.strike)},
                      {"right", c.right},
                      {"multiplier", c.multiplier},
                      {"exchange", c.exchange},
                      {"primaryExch", c.primaryExchange},
                      {"currency", c.currency},
                      {"localSymbol", c.localSymbol},
                      {"tradingClass", c.tradingClass},
                      {"comboLegsDescription", c.comboLegsDescrip}};
}

// Writes the two shared members first, then those of the concrete type found by dynamic_cast. A
// condition that is neither a time nor a price one keeps just the shared two, so a vector that
// expects more of it, say a conId, fails with "not recorded".
inline json::Value conditionJson(const OrderCondition& c) {
  json::Object o{{"type", static_cast<int>(c.type())}, {"conjunctionConnection", c.conjunction}};
  if (auto* t = dynamic_cast<const TimeCondition*>(&c)) {
    o.emplace_back("isMore", t->isMore);
    o.emplace_back("time", t->time);
  } else if (auto* p = dynamic_cast<const PriceCondition*>(&c)) {
    o.emplace_back("isMore", p->isMore);
    o.emplace_back("price", p->price);
    o.emplace_back("conId", p->conId);
    o.emplace_back("exchange", p->exchange);
    o.emplace_back("triggerMethod", p->triggerMethod);
  }
  return o;
}

// Flattens an order into one object for mismatch(). Fields that pass through real() or whole() can
// come out as null; other numbers are copied as they are, so an unset marker in one of them would
// stay a plain number and fail against a null in the vector. A new field needs a line here before
// a vector can check it, since an absent key counts as a difference.
inline json::Value orderJson(const Order& o) {
  json::Array conditions;
  // Keeps the order of the conditions, as arrays are compared index by index. Each entry is
  // dereferenced, so the list must not hold null pointers.
  for (const auto& c : o.conditions) conditions.push_back(conditionJson(*c));
  return json::Object{
      {"orderId", o.orderId},
      {"clientId", o.clientId},
      {"permId", o.permId},
      {"action", o.action},
      {"totalQuantity", real(o.totalQuantity)},
      {"orderType", o.orderType},
      {"lmtPrice", real(o.lmtPrice)},
      {"auxPrice", real(o.auxPrice)},
      {"tif", o.tif},
      {"ocaGroup", o.ocaGroup},
      {"account", o.account},
      {"openClose", o.openClose},
      {"origin", o.origin},
      {"orderRef", o.orderRef},
      {"outsideRth", o.outsideRth},
      {"hidden", o.hidden},
      {"discretionaryAmt", real(o.discretionaryAmt)},
      {"goodAfterTime", o.goodAfterTime},
      {"faGroup", o.faGroup},
      {"faMethod", o.faMethod},
      {"faPercentage", o.faPercentage},
      {"faProfile", o.faProfile},
      {"modelCode", o.modelCode},
      {"goodTillDate", o.goodTillDate},
      {"rule80A", o.rule80A},
      {"percentOffset", real(o.percentOffset)},
      {"settlingFirm", o.settlingFirm},
      {"shortSaleSlot", o.shortSaleSlot},
      {"designatedLocation", o.designatedLocation},
      {"exemptCode", o.exemptCode},
      {"auctionStrategy", o.auctionStrategy},
      {"startingPrice", real(o.startingPrice)},
      {"stockRefPrice", real(o.stockRefPrice)},
      {"delta", real(o.delta)},
      {"stockRangeLower", real(o.stockRangeLower)},
      {"stockRangeUpper", real(o.stockRangeUpper)},
      {"displaySize", whole(o.displaySize)},
      {"blockOrder", o.blockOrder},
      {"sweepToFill", o.sweepToFill},
      {"allOrNone", o.allOrNone},
      {"minQty", whole(o.minQty)},
      {"ocaType", o.ocaType},
      {"eTradeOnly", o.eTradeOnly},
      {"firmQuoteOnly", o.firmQuoteOnly},
      {"nbboPriceCap", real(o.nbboPriceCap)},
      {"parentId", o.parentId},
      {"triggerMethod", o.triggerMethod},
      {"volatility", real(o.volatility)},
      {"volatilityType", whole(o.volatilityType)},
      {"deltaNeutralOrderType", o.deltaNeutralOrderType},
      {"deltaNeutralAuxPrice", real(o.deltaNeutralAuxPrice)},
      {"deltaNeutralConId", o.deltaNeutralConId},
      {"deltaNeutralSettlingFirm", o.deltaNeutralSettlingFirm},
      {"deltaNeutralClearingAccount", o.deltaNeutralClearingAccount},
      {"deltaNeutralClearingIntent", o.deltaNeutralClearingIntent},
      {"deltaNeutralOpenClose", o.deltaNeutralOpenClose},
      {"deltaNeutralShortSale", o.deltaNeutralShortSale},
      {"deltaNeutralShortSaleSlot", o.deltaNeutralShortSaleSlot},
      {"deltaNeutralDesignatedLocation", o.deltaNeutralDesignatedLocation},
      {"continuousUpdate", o.continuousUpdate},
      {"referencePriceType", whole(o.referencePriceType)},
      {"trailStopPrice", real(o.trailStopPrice)},
      {"trailingPercent", real(o.trailingPercent)},
      {"basisPoints", real(o.basisPoints)},
      {"basisPointsType", whole(o.basisPointsType)},
      {"scaleInitLevelSize", whole(o.scaleInitLevelSize)},
      {"scaleSubsLevelSize", whole(o.scaleSubsLevelSize)},
      {"scalePriceIncrement", real(o.scalePriceIncrement)},
      {"hedgeType", o.hedgeType},
      {"optOutSmartRouting", o.optOutSmartRouting},
      {"clearingAccount", o.clearingAccount},
      {"clearingIntent", o.clearingIntent},
      {"notHeld", o.notHeld},
      {"algoStrategy", o.algoStrategy},
      {"solicited", o.solicited},
      {"whatIf", o.whatIf},
      {"randomizeSize", o.randomizeSize},
      {"randomizePrice", o.randomizePrice},
      {"conditions", conditions},
      {"conditionsIgnoreRth", o.conditionsIgnoreRth},
      {"conditionsCancelOrder", o.conditionsCancelOrder},
      {"adjustedOrderType", o.adjustedOrderType},
      {"triggerPrice", real(o.triggerPrice)},
      {"lmtPriceOffset", real(o.lmtPriceOffset)},
      {"adjustedStopPrice", real(o.adjustedStopPrice)},
      {"adjustedStopLimitPrice", real(o.adjustedStopLimitPrice)},
      {"adjustedTrailingAmount", real(o.adjustedTrailingAmount)},
      {"adjustableTrailingUnit", o.adjustableTrailingUnit},
      {"softDollarTier", json::Object{{"name", o.softDollarTier.name},
                                      {"value", o.softDollarTier.value},
                                      {"displayName", o.softDollarTier.displayName}}},
      {"cashQty", real(o.cashQty)},
      {"dontUseAutoPriceForHedge", o.dontUseAutoPriceForHedge},
      {"isOmsContainer", o.isOmsContainer},
      {"discretionaryUpToLimitPrice", o.discretionaryUpToLimitPrice},
      {"usePriceMgmtAlgo", whole(o.usePriceMgmtAlgo)},
      {"duration", whole(o.duration)},
      {"postToAts", whole(o.postToAts)},
      {"autoCancelParent", o.autoCancelParent},
      {"minTradeQty", whole(o.minTradeQty)},
      {"minCompeteSize", whole(o.minCompeteSize)},
      {"competeAgainstBestOffset", real(o.competeAgainstBestOffset)},
      {"midOffsetAtWhole", real(o.midOffsetAtWhole)},
      {"midOffsetAtHalf", real(o.midOffsetAtHalf)},
      {"customerAccount", o.customerAccount},
      {"professionalCustomer", o.professionalCustomer},
      {"bondAccruedInterest", o.bondAccruedInterest},
      {"includeOvernight", o.includeOvernight},
      {"extOperator", o.extOperator},
      {"manualOrderIndicator", whole(o.manualOrderIndicator)},
  };
}

// The margin members are text and go in unchanged, even when they hold DBL_MAX as text; mismatch()
// recognises that form as unset when it compares. The three commissions are doubles, so real()
// already turns their marker into null here.
inline json::Value orderStateJson(const OrderState& s) {
  return json::Object{{"status", s.status},
                      {"initMarginBefore", s.initMarginBefore},
                      {"maintMarginBefore", s.maintMarginBefore},
                      {"equityWithLoanBefore", s.equityWithLoanBefore},
                      {"initMarginChange", s.initMarginChange},
                      {"maintMarginChange", s.maintMarginChange},
                      {"equityWithLoanChange", s.equityWithLoanChange},
                      {"initMarginAfter", s.initMarginAfter},
                      {"maintMarginAfter", s.maintMarginAfter},
                      {"equityWithLoanAfter", s.equityWithLoanAfter},
                      {"commission", real(s.commission)},
                      {"minCommission", real(s.minCommission)},
                      {"maxCommission", real(s.maxCommission)},
                      {"commissionCurrency", s.commissionCurrency},
                      {"warningText", s.warningText}};
}

// Records callbacks; safe to read from another thread through events().
class EventRecorder : public EWrapper {
 public:
  // Hands out a copy made under the lock, so the caller can walk it while callbacks go on adding
  // events; later events do not show up in it.
  std::vector<json::Value> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

  void nextValidId(long orderId) override { add("nextValidId", {{"orderId", orderId}}); }
  void error(long reqId, int code, const std::string& text, const std::string& json) override {
    // A reqId of -1 belongs to no request, so the call is recorded as info and the advanced reject
    // text is not kept. Example: the stream decoder's code 505 about a skipped message arrives
    // with reqId -1 and becomes info; with reqId 7 it would become an error event that has all
    // four members.
    if (reqId == -1) {
      add("info", {{"message", text}, {"code", code}, {"reqId", reqId}});
    } else {
      add("error",
          {{"error", text}, {"code", code}, {"reqId", reqId}, {"advancedOrderReject", json}});
    }
  }
  void managedAccounts(const std::string& list) override {
    add("managedAccounts", {{"accountsList", list}});
  }
  void connectionClosed() override { add("connectionClosed", {}); }
  void currentTime(long t) override { add("currentTime", {{"time", t}}); }
  void updateAccountValue(const std::string& key, const std::string& val,
                          const std::string& currency, const std::string& account) override {
    add("updateAccountValue",
        {{"key", key}, {"value", val}, {"currency", currency}, {"accountName", account}});
  }
  void updatePortfolio(const Contract& c, double position, double marketPrice, double marketValue,
                       double averageCost, double unrealizedPNL, double realizedPNL,
                       const std::string& account) override {
    add("updatePortfolio", {{"contract", contractJson(c)},
                            {"position", real(position)},
                            {"marketPrice", real(marketPrice)},
                            {"marketValue", real(marketValue)},
                            {"averageCost", real(averageCost)},
                            {"unrealizedPNL", real(unrealizedPNL)},
                            {"realizedPNL", real(realizedPNL)},
                            {"accountName", account}});
  }
  void updateAccountTime(const std::string& t) override {
    add("updateAccountTime", {{"timeStamp", t}});
  }
  void accountDownloadEnd(const std::string& a) override {
    add("accountDownloadEnd", {{"accountName", a}});
  }
  // Each amount is converted on its own, so an unset daily value with 12.5 unrealized is recorded
  // as null and 12.5.
  void pnl(long reqId, double daily, double unrealized, double realized) override {
    add("pnl", {{"reqId", reqId},
                {"dailyPnL", real(daily)},
                {"unrealizedPnL", real(unrealized)},
                {"realizedPnL", real(realized)}});
  }
  void tickPrice(long id, int field, double price, const TickAttrib& a) override {
    // The whole attribute object is stored under canAutoExecute. A vector may set that key to a
    // plain boolean, which mismatch() compares with the bit of the same name inside, or to an
    // object, which is matched member by member.
    add("tickPrice", {{"reqId", id},
                      {"tickType", field},
                      {"price", real(price)},
                      {"canAutoExecute", json::Object{{"canAutoExecute", a.canAutoExecute},
                                                      {"pastLimit", a.pastLimit},
                                                      {"preOpen", a.preOpen}}}});
  }
  void tickSize(long id, int field, double size) override {
    add("tickSize", {{"reqId", id}, {"tickType", field}, {"size", real(size)}});
  }
  void tickReqParams(long id, double minTick, const std::string& bbo, int perms) override {
    add("tickReqParams", {{"reqId", id},
                          {"minTick", real(minTick)},
                          {"bboExchange", bbo},
                          {"snapshotPermissions", perms}});
  }
  void marketDataType(long id, int type) override {
    add("marketDataType", {{"reqId", id}, {"marketDataType", type}});
  }
  void execDetails(long reqId, const Contract& c, const Execution& e) override {
    json::Object ex{{"orderId", e.orderId},
                    {"execId", e.execId},
                    {"time", e.time},
                    {"acctNumber", e.acctNumber},
                    {"exchange", e.exchange},
                    {"side", e.side},
                    {"shares", real(e.shares)},
                    {"price", real(e.price)},
                    {"permId", e.permId},
                    {"clientId", e.clientId},
                    {"liquidation", e.liquidation},
                    {"cumQty", real(e.cumQty)},
                    {"avgPrice", real(e.avgPrice)},
                    {"orderRef", e.orderRef},
                    {"evRule", e.evRule},
                    {"evMultiplier", real(e.evMultiplier)},
                    {"modelCode", e.modelCode},
                    {"lastLiquidity", e.lastLiquidity},
                    {"pendingPriceRevision", e.pendingPriceRevision}};
    add("execDetails", {{"reqId", reqId}, {"contract", contractJson(c)}, {"execution", ex}});
  }
  void execDetailsEnd(long reqId) override { add("execDetailsEnd", {{"reqId", reqId}}); }
  void commissionReport(const CommissionReport& r) override {
    add("commissionReport",
        {{"commissionReport", json::Object{{"execId", r.execId},
                                           {"commission", real(r.commission)},
                                           {"currency", r.currency},
                                           {"realizedPNL", real(r.realizedPNL)},
                                           {"yield", real(r.yield)},
                                           {"yieldRedemptionDate", r.yieldRedemptionDate}}}});
  }
  void openOrder(long orderId, const Contract& c, const Order& o, const OrderState& s) override {
    // Everything is converted to JSON before the callback returns, so the event keeps no reference
    // to the contract, order or state passed in.
    add("openOrder", {{"orderId", orderId},
                      {"contract", contractJson(c)},
                      {"order", orderJson(o)},
                      {"orderState", orderStateJson(s)}});
  }
  void openOrderEnd() override { add("openOrderEnd", {}); }
  void orderStatus(long orderId, const std::string& status, double filled, double remaining,
                   double avgFillPrice, long long permId, long parentId, double lastFillPrice,
                   int clientId, const std::string& whyHeld, double mktCapPrice) override {
    // The ids are copied raw while quantities and prices go through real(), so among the numbers
    // only the latter can fit a null in a vector.
    add("orderStatus", {{"orderId", orderId},
                        {"status", status},
                        {"filled", real(filled)},
                        {"remaining", real(remaining)},
                        {"avgFillPrice", real(avgFillPrice)},
                        {"permId", permId},
                        {"parentId", parentId},
                        {"lastFillPrice", real(lastFillPrice)},
                        {"clientId", clientId},
                        {"whyHeld", whyHeld},
                        {"mktCapPrice", real(mktCapPrice)}});
  }

 private:
  // The one place where events_ grows. Callers finish building args before the lock is taken, so
  // it covers just the append, and events from different threads land whole, in the order they got
  // the lock.
  void add(const char* name, json::Object args) {
    std::lock_guard lock(mutex_);
    events_.push_back(json::Object{{"event", name}, {"args", std::move(args)}});
  }
  // Guards events_; mutable because the const events() has to lock it.
  mutable std::mutex mutex_;
  std::vector<json::Value> events_;
};

// Accepts the text only if from_chars() consumes all of it: "50" and "1.5" pass, while an empty
// text, "50x", " 50" and "+50" do not. v may be overwritten even when the result is false, as
// "50x" stores 50, so callers must look at the result first.
inline bool parseNumber(const std::string& s, double& v) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc{} && p == s.data() + s.size();
}

// The value must already be known to be a number. Integer 5 and real 5.0 become the same double,
// so a vector may use either form.
inline double asDouble(const json::Value& v) {
  return v.is_integer() ? static_cast<double>(v.as_integer()) : v.as_real();
}

// "" when `actual` has every member `expected` sets; otherwise where it differs.
inline std::string mismatch(const json::Value& expected, const json::Value& actual,
                            const std::string& path) {
  // Builds the text for a difference from the path and both values as JSON, with an optional note
  // on the kind that was wanted. At path event0.args.code, 505 against 507 gives
  // "event0.args.code: expected 505, got 507".
  auto here = [&](const std::string& what) {
    return path + ": expected " + json::write(expected) + ", got " + json::write(actual) +
           (what.empty() ? "" : " (" + what + ")");
  };
  // Null comes ahead of the type checks because values of different kinds can fit it. It is no
  // wildcard: a recorded number or boolean is a difference.
  if (expected.is_null()) {
    if (actual.is_null()) return "";
    if (actual.is_string()) {
      double d = 0;
      const std::string& s = actual.as_string();
      // The wide threshold makes the check independent of how DBL_MAX was printed:
      // "1.7976931348623157E308" counts as unset, "12500.00" does not.
      if (s.empty() || s == "?" || (parseNumber(s, d) && d >= 1e300)) return "";
    }
    return here("unset");
  }
  if (expected.is_number()) {
    // The recorded side may also be a boolean, taken as 1 or 0, or a text that is numeric
    // throughout. So 50 fits the multiplier texts "50" and "50.0", and 1 fits true.
    double e = asDouble(expected), a = 0;
    if (actual.is_number())
      a = asDouble(actual);
    else if (actual.is_bool())
      a = actual.as_bool() ? 1 : 0;
    else if (!actual.is_string() || !parseNumber(actual.as_string(), a))
      return here("number");
    // There is no tolerance: 0.1 fits only the same double, and NaN fits nothing, not even NaN.
    return e == a ? "" : here("");
  }
  if (expected.is_bool()) {
    // The recursion puts the canAutoExecute bit in place of the object and keeps the path, so the
    // second pass ends in one of the plain compares below.
    if (actual.is_object()) return mismatch(expected, *actual.find("canAutoExecute"), path);
    if (actual.is_bool()) return expected.as_bool() == actual.as_bool() ? "" : here("");
    // Any nonzero number counts as true, so true fits both 1 and 2, and false fits only 0.
    if (actual.is_number()) return (asDouble(actual) != 0) == expected.as_bool() ? "" : here("");
    return here("bool");
  }
  if (expected.is_string()) {
    return actual.is_string() && actual.as_string() == expected.as_string() ? "" : here("");
  }
  if (expected.is_array()) {
    // Arrays must have equal length, unlike objects, where extra recorded members are ignored: two
    // expected conditions against three recorded ones is a difference. The check also keeps the
    // index below in range on both sides.
    if (!actual.is_array() || actual.as_array().size() != expected.as_array().size())
      return here("list size");
    for (std::size_t i = 0; i < expected.as_array().size(); ++i) {
      std::string m = mismatch(expected.as_array()[i], actual.as_array()[i],
                               path + "[" + std::to_string(i) + "]");
      if (!m.empty()) return m;
    }
    return "";
  }
  // expected object
  if (actual.is_string()) {
    // The parsed text takes the place of the string under the same path. A ParseError is turned
    // into a difference, so the caller gets the path and both values, not an exception.
    try {
      return mismatch(expected, json::parse(actual.as_string()), path);
    } catch (const json::ParseError&) {
      return here("not JSON");
    }
  }
  if (!actual.is_object()) return here("object");
  // Walks the expected members only, so {} fits any object and a field added to the recorder does
  // not break existing vectors.
  for (const auto& [name, value] : expected.as_object()) {
    const json::Value* a = actual.find(name);
    // An absent key is a difference even where the vector sets null, because null asks for a
    // member that was recorded as unset. This also catches misspelt names.
    if (!a) return path + "." + name + ": not recorded";
    std::string m = mismatch(value, *a, path + "." + name);
    if (!m.empty()) return m;
  }
  return "";
}

inline std::string mismatchEvents(const json::Array& expected,
                                  const std::vector<json::Value>& actual) {
  // The count comes first because a missing event would shift the later ones and show up as a
  // misleading field difference. The message lists each recorded event on its own line, to show
  // which is extra or absent. Equal sizes also keep the indexing below in range.
  if (expected.size() != actual.size()) {
    std::string got;
    for (const auto& a : actual) got += json::write(a) + "\n";
    return "expected " + std::to_string(expected.size()) + " events, got " +
           std::to_string(actual.size()) + ":\n" + got;
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The index starts the path, so a wrong price in the second event is reported at
    // event1.args.price.
    std::string m = mismatch(expected[i], actual[i], "event" + std::to_string(i));
    if (!m.empty()) return m;
  }
  return "";
}

}  // namespace quillon::tws::testing
