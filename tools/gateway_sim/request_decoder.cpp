/*
 * Gives names to the fields of a text frame, which carries values only by position, and renders
 * the named request as one line of text. decode_request reads the message id from field 0, picks
 * the layout for it, and lets a Cursor take the remaining fields one after another into the
 * Request. The order of the take calls therefore is the wire format: one call too many, too few or
 * out of place shifts each later name onto the wrong value. Layouts depend on the server version
 * and on values already read. The first problem met is kept in Request::error, and decoding then
 * runs on without throwing.
 */
#include "gateway_sim/request_decoder.h"

#include <charconv>

namespace quillon::sim {
namespace {

// Walks the fields of one frame, naming each one it takes.
class Cursor {
 public:
  Cursor(const std::vector<std::string>& fields, Request& req) : fields_(fields), req_(req) {}

  // Takes the next field under `name`; returns its text ("" when the frame ran out).
  const std::string& take(const std::string& name) {
    // The returned reference points into the caller's frame, or to this shared empty text when the
    // frame has run out. Callers can thus test or convert the result directly, and a missing field
    // acts like an empty one.
    static const std::string kEmpty;
    if (pos_ >= fields_.size()) {
      // Only the first missing field is reported; later takes find the error set and do nothing.
      // No entry is made for a missing field, so fields and order stay in step.
      if (req_.error.empty()) req_.error = "frame ended before field '" + name + "'";
      return kEmpty;
    }
    req_.fields[name] = fields_[pos_];
    req_.order.push_back(name);
    return fields_[pos_++];
  }
  void take_all(std::initializer_list<const char*> names) {
    for (const char* n : names) take(n);
  }
  void unsupported(const std::string& what) {
    if (req_.error.empty()) req_.error = "unsupported: " + what;
    // Moving to the end makes the remaining takes of the layout harmless: they find no field and
    // keep this error. Without it, the rest would be named by a layout that no longer fits.
    pos_ = fields_.size();
  }
  // Names whatever is left "extra.<i>" and flags it unless the layout tolerates a tail.
  void finish(bool tolerate_tail) {
    // The count is taken before the loop below consumes the tail. A frame of 12 fields whose
    // layout ended at position 10 reports "2 field(s) left after the layout" and gains extra.0 and
    // extra.1.
    if (pos_ < fields_.size() && !tolerate_tail && req_.error.empty()) {
      req_.error = std::to_string(fields_.size() - pos_) + " field(s) left after the layout";
    }
    for (int i = 0; pos_ < fields_.size(); ++i) take("extra." + std::to_string(i));
  }

 private:
  const std::vector<std::string>& fields_;
  Request& req_;
  std::size_t pos_ = 1;  // field 0 is the message id
};

// Reads as many digits as there are at the start: "12abc" gives 12. Empty text, text without a
// leading number, a leading plus sign and a number too large for long all give 0, since from_chars
// then leaves value untouched.
long to_long(const std::string& text) {
  long value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// std::stod throws on text that is no number or is out of range; both become 0.0, so a malformed
// field cannot end the decoding with an exception.
double to_double(const std::string& text) {
  if (text.empty()) return 0.0;
  try {
    return std::stod(text);
  } catch (...) {
    return 0.0;
  }
}

// The security id pair directly follows the contract only in orders. The other layouts pass false,
// and contract details take the pair later, after includeExpired.
void contract_fields(Cursor& c, bool with_sec_id) {
  c.take_all({"conId", "symbol", "secType", "lastTradeDateOrContractMonth", "strike", "right",
              "multiplier", "exchange", "primaryExchange", "currency", "localSymbol",
              "tradingClass"});
  if (with_sec_id) c.take_all({"secIdType", "secId"});
}

void decode_mkt_data(Cursor& c, Request& r) {
  c.take_all({"version", "reqId"});
  contract_fields(c, false);
  // Must come right after the contract: a combination brings fields of its own that this layout
  // does not describe, so nothing beyond this point could be named correctly.
  if (r.field("secType") == "BAG") return c.unsupported("combo contracts");
  // The field is a flag, and the three values follow only when it is "1".
  if (c.take("deltaNeutralContract") == "1") {
    c.take_all(
        {"deltaNeutralContract.conId", "deltaNeutralContract.delta", "deltaNeutralContract.price"});
  }
  c.take_all({"genericTickList", "snapshot", "regulatorySnapshot", "mktDataOptions"});
  c.finish(false);
}

void decode_condition(Cursor& c, const std::string& p) {
  // The type is read first because it decides how many fields follow: after type and conjunction,
  // type 3 takes two more and type 1 takes five.
  const long type = to_long(c.take(p + "type"));
  c.take(p + "conjunction");
  switch (type) {
    case 1:
      for (auto n : {"isMore", "price", "conId", "exchange", "triggerMethod"}) c.take(p + n);
      break;
    case 3:
      for (auto n : {"isMore", "time"}) c.take(p + n);
      break;
    case 4:
      for (auto n : {"isMore", "percent"}) c.take(p + n);
      break;
    case 5:
      for (auto n : {"secType", "exchange", "symbol"}) c.take(p + n);
      break;
    case 6:
      for (auto n : {"isMore", "volume", "conId", "exchange"}) c.take(p + n);
      break;
    case 7:
      for (auto n : {"isMore", "changePercent", "conId", "exchange"}) c.take(p + n);
      break;
    default:
      // The length of an unknown type is not known, so the start of the next field cannot be found
      // and the whole rest of the frame is given up.
      c.unsupported("condition type " + std::to_string(type));
  }
}

// Follows the order layout from the first field to the last. Three things change its length: the
// server version, flags or texts that announce a block (the delta-neutral, hedge and algo fields),
// and counts that repeat one. A new field belongs at its exact wire position, behind a version
// test if older versions lack it.
void decode_place_order(Cursor& c, Request& r, int v) {
  if (v < 145) c.take("version");
  c.take("orderId");
  contract_fields(c, true);
  if (r.field("secType") == "BAG") return c.unsupported("combo orders");
  c.take_all({"action",           "totalQuantity", "orderType",    "lmtPrice",
              "auxPrice",         "tif",           "ocaGroup",     "account",
              "openClose",        "origin",        "orderRef",     "transmit",
              "parentId",         "blockOrder",    "sweepToFill",  "displaySize",
              "triggerMethod",    "outsideRth",    "hidden",       "sharesAllocation",
              "discretionaryAmt", "goodAfterTime", "goodTillDate", "faGroup",
              "faMethod",         "faPercentage"});
  if (v < 177) c.take("faProfile");
  c.take_all({"modelCode",
              "shortSaleSlot",
              "designatedLocation",
              "exemptCode",
              "ocaType",
              "rule80A",
              "settlingFirm",
              "allOrNone",
              "minQty",
              "percentOffset",
              "eTradeOnly",
              "firmQuoteOnly",
              "nbboPriceCap",
              "auctionStrategy",
              "startingPrice",
              "stockRefPrice",
              "delta",
              "stockRangeLower",
              "stockRangeUpper",
              "overridePercentageConstraints",
              "volatility",
              "volatilityType",
              "deltaNeutralOrderType",
              "deltaNeutralAuxPrice"});
  if (!r.field("deltaNeutralOrderType").empty()) {
    c.take_all({"deltaNeutralConId", "deltaNeutralSettlingFirm", "deltaNeutralClearingAccount",
                "deltaNeutralClearingIntent", "deltaNeutralOpenClose", "deltaNeutralShortSale",
                "deltaNeutralShortSaleSlot", "deltaNeutralDesignatedLocation"});
  }
  c.take_all({"continuousUpdate", "referencePriceType", "trailStopPrice", "trailingPercent",
              "scaleInitLevelSize", "scaleSubsLevelSize", "scalePriceIncrement"});
  // A number too large to be real marks an unset increment: 1.7976931348623157E308 fails the test
  // against 1e300, and empty text or 0 fails the earlier ones, so the seven scale fields are
  // expected only for a real increment such as 0.05. If the frame ran out before this field, the
  // lookup adds an empty entry that is not in order.
  const std::string& increment = r.fields["scalePriceIncrement"];
  if (!increment.empty() && to_double(increment) > 0.0 && to_double(increment) < 1e300) {
    c.take_all({"scalePriceAdjustValue", "scalePriceAdjustInterval", "scaleProfitOffset",
                "scaleAutoReset", "scaleInitPosition", "scaleInitFillQty", "scaleRandomPercent"});
  }
  c.take_all({"scaleTable", "activeStartTime", "activeStopTime", "hedgeType"});
  if (!r.field("hedgeType").empty()) c.take("hedgeParam");
  c.take_all({"optOutSmartRouting", "clearingAccount", "clearingIntent", "notHeld"});
  if (c.take("deltaNeutralContract") == "1") {
    c.take_all(
        {"deltaNeutralContract.conId", "deltaNeutralContract.delta", "deltaNeutralContract.price"});
  }
  if (!c.take("algoStrategy").empty()) {
    const long n = to_long(c.take("algoParams.count"));
    // The count comes from the client and drives the loop, so it is bounded before use. An empty
    // count reads as 0 and the loop takes nothing.
    if (n < 0 || n > 1000) return c.unsupported("algo parameter count");
    for (long i = 0; i < n; ++i) {
      const std::string p = "algoParams." + std::to_string(i) + ".";
      c.take(p + "tag");
      c.take(p + "value");
    }
  }
  c.take_all(
      {"algoId", "whatIf", "orderMiscOptions", "solicited", "randomizeSize", "randomizePrice"});
  // Checked here because the next field is read as the condition count, which would be wrong for
  // these order types.
  const std::string type = r.field("orderType");
  if (type == "PEG BENCH" || type == "PEG BEST" || type == "PEG MID") {
    return c.unsupported("order type " + type);
  }
  const long conditions = to_long(c.take("conditions.count"));
  if (conditions < 0 || conditions > 100) return c.unsupported("condition count");
  for (long i = 0; i < conditions; ++i)
    decode_condition(c, "conditions." + std::to_string(i) + ".");
  // The two flags are on the wire only when at least one condition is; taking them after a count
  // of 0 would shift the fields that follow.
  if (conditions > 0) c.take_all({"conditionsIgnoreRth", "conditionsCancelOrder"});
  c.take_all({"adjustedOrderType",
              "triggerPrice",
              "lmtPriceOffset",
              "adjustedStopPrice",
              "adjustedStopLimitPrice",
              "adjustedTrailingAmount",
              "adjustableTrailingUnit",
              "extOperator",
              "softDollarTier.name",
              "softDollarTier.value",
              "cashQty",
              "mifid2DecisionMaker",
              "mifid2DecisionAlgo",
              "mifid2ExecutionTrader",
              "mifid2ExecutionAlgo",
              "dontUseAutoPriceForHedge",
              "isOmsContainer",
              "discretionaryUpToLimitPrice",
              "usePriceMgmtAlgo",
              "duration",
              "postToAts",
              "autoCancelParent",
              "advancedErrorOverride",
              "manualOrderTime"});
  if (v >= 183) c.take("customerAccount");
  if (v >= 184) c.take("professionalCustomer");
  // These fields exist only at versions 187, 188 and 189, so the test needs both ends. At version
  // 189 they come before includeOvernight, and at 190 they are gone while includeOvernight stays.
  if (v >= 187 && v < 190) c.take_all({"rfqPlaceholder.0", "rfqPlaceholder.1"});
  if (v >= 189) c.take("includeOvernight");
  if (v >= 192) c.take("manualOrderIndicator");
  if (v >= 199) c.take("imbalanceOnly");
  c.finish(false);
}

void decode_cancel_order(Cursor& c, int v) {
  // From version 192 the version field at the front is dropped and two fields are added at the
  // end, so both tests have to use the same number.
  if (v < 192) c.take("version");
  c.take("orderId");
  if (v >= 169) c.take("manualOrderCancelTime");
  if (v >= 187 && v < 190) c.take_all({"rfqPlaceholder.0", "rfqPlaceholder.1", "rfqPlaceholder.2"});
  if (v >= 192) c.take_all({"extOperator", "manualOrderIndicator"});
  c.finish(false);
}

}  // namespace

// Returns a copy, and gives empty text both for a field that is absent and for one sent empty.
std::string Request::field(const std::string& key) const {
  auto it = fields.find(key);
  return it == fields.end() ? std::string() : it->second;
}

std::string Request::to_string() const {
  std::string line = name;
  for (const auto& key : order) {
    // at() throws for a name without a value, so whoever adds to order must also add to fields, as
    // Cursor::take does.
    const std::string& value = fields.at(key);
    if (value.empty()) continue;
    line += " " + key + "=" + value;
  }
  if (!error.empty()) line += "  [" + error + "]";
  return line;
}

// Gives a short line for a readable order and the general list, without the version field, for
// everything else. An order for 100 XYZ with id 7 and a limit of 10.5 reads "placeOrder 7 BUY 100
// XYZ LMT lmt=10.5 DAY transmit=1". An order with an error falls back to the list, because some of
// the fields used below may be missing.
std::string Request::summary() const {
  if (name != "placeOrder" || !error.empty()) {
    std::string line = name;
    for (const auto& key : order) {
      const std::string& value = fields.at(key);
      if (!value.empty() && key != "version") line += " " + key + "=" + value;
    }
    if (!error.empty()) line += "  [" + error + "]";
    return line;
  }
  std::string line = name + " " + field("orderId") + " " + field("action") + " " +
                     field("totalQuantity") + " " + field("symbol") + " " + field("orderType");
  // Leaves out a value that is empty or exactly "0". The comparison is on text, so "0.0" would
  // still be shown.
  auto opt = [&](const char* label, const std::string& key) {
    const std::string v = field(key);
    if (!v.empty() && v != "0") line += std::string(" ") + label + "=" + v;
  };
  opt("lmt", "lmtPrice");
  opt("aux", "auxPrice");
  line += " " + field("tif");
  opt("parent", "parentId");
  opt("oca", "ocaGroup");
  // Stops at the first index without a type, which works because conditions are numbered from 0
  // without gaps in both decoders.
  for (int i = 0; has("conditions." + std::to_string(i) + ".type"); ++i) {
    const std::string p = "conditions." + std::to_string(i) + ".";
    if (field(p + "type") == "3") {
      line += " when time " + std::string(field(p + "isMore") == "1" ? ">= " : "<= ") +
              field(p + "time");
    } else {
      line += " when condition type " + field(p + "type");
    }
  }
  // Only the text "0" shows as 0; an empty or absent field shows as 1.
  line += " transmit=" + std::string(field("transmit") == "0" ? "0" : "1");
  if (field("whatIf") == "1") line += " whatIf";
  return line;
}

// Used for both the text and the protobuf form, always with the classic id. The names are also
// compared in code: summary tests for "placeOrder", so that text cannot be changed here alone.
std::string request_name(int msg_id) {
  switch (msg_id) {
    case 1:
      return "reqMktData";
    case 2:
      return "cancelMktData";
    case 3:
      return "placeOrder";
    case 4:
      return "cancelOrder";
    case 5:
      return "reqOpenOrders";
    case 6:
      return "reqAccountUpdates";
    case 7:
      return "reqExecutions";
    case 8:
      return "reqIds";
    case 9:
      return "reqContractDetails";
    case 15:
      return "reqAutoOpenOrders";
    case 16:
      return "reqAllOpenOrders";
    case 17:
      return "reqManagedAccts";
    case 49:
      return "reqCurrentTime";
    case 58:
      return "reqGlobalCancel";
    case 59:
      return "reqMarketDataType";
    case 61:
      return "reqPositions";
    case 64:
      return "cancelPositions";
    case 71:
      return "startApi";
    case 92:
      return "reqPnL";
    case 93:
      return "cancelPnL";
    case 99:
      return "reqCompletedOrders";
    default:
      return "unknown";
  }
}

Request decode_request(const std::vector<std::string>& fields, int server_version) {
  Request r;
  r.raw = fields;
  if (fields.empty()) {
    r.name = "unknown";
    r.msg_id = -1;
    r.error = "empty frame";
    return r;
  }
  int id = -1;
  const std::string& f0 = fields[0];
  auto [ptr, ec] = std::from_chars(f0.data(), f0.data() + f0.size(), id);
  // The whole field has to be a number. "3x" would parse as 3 but leaves text behind, so it
  // becomes -1 and is treated as unknown instead of being read as an order.
  if (ec != std::errc() || ptr != f0.data() + f0.size()) id = -1;
  r.msg_id = id;
  r.name = request_name(id);
  Cursor c(fields, r);
  const int v = server_version;
  switch (id) {
    case 71:
      c.take_all({"version", "clientId", "optionalCapabilities"});
      // The comma makes finish run before r is copied into the return value; the other cases
      // depend on the same order.
      return c.finish(false), r;
    case 1:
      return decode_mkt_data(c, r), r;
    case 2:
      c.take_all({"version", "reqId"});
      return c.finish(false), r;
    case 3:
      return decode_place_order(c, r, v), r;
    case 4:
      return decode_cancel_order(c, v), r;
    case 5:
    case 16:
    case 17:
    case 49:
    case 61:
    case 64:
      c.take("version");
      return c.finish(false), r;
    case 6:
      c.take_all({"version", "subscribe", "acctCode"});
      return c.finish(false), r;
    case 7:
      c.take_all({"version", "reqId", "clientId", "acctCode", "time", "symbol", "secType",
                  "exchange", "side"});
      return c.finish(false), r;
    case 8:
      c.take_all({"version", "numIds"});
      return c.finish(false), r;
    case 9:
      c.take_all({"version", "reqId"});
      contract_fields(c, false);
      c.take_all({"includeExpired", "secIdType", "secId", "issuerId"});
      return c.finish(false), r;
    case 15:
      c.take_all({"version", "autoBind"});
      return c.finish(false), r;
    case 58:
      c.take("version");
      // A tail is accepted here, so further fields are named extra.0 and so on without an error.
      return c.finish(true), r;
    case 59:
      c.take_all({"version", "marketDataType"});
      return c.finish(false), r;
    case 92:
      // Requests 92, 93 and 99 have no version field, so their own fields start directly after the
      // id.
      c.take_all({"reqId", "account", "modelCode"});
      return c.finish(false), r;
    case 93:
      c.take("reqId");
      return c.finish(false), r;
    case 99:
      c.take("apiOnly");
      return c.finish(false), r;
    default:
      // An unknown id is no error in itself: its fields are kept under extra names, and the name
      // "unknown" is what tells the caller.
      return c.finish(true), r;
  }
}

}  // namespace quillon::sim
