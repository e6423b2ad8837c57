/*
 * Decodes one OPEN_ORDER message from a flat run of fields. Nothing on the wire names a field, so
 * the order of the reads is the format: one read too many or too few shifts every later value.
 * decodeOpenOrder passes one cursor through the helpers in wire order, and some values already
 * read decide whether further fields follow. Failure travels two ways: the cursor remembers that a
 * read failed, while bad counts and unknown condition types fill `problem` and stop at once. Most
 * helpers leave the cursor's state to the check at the end.
 */
#include "tws/order_decoder.h"

#include <memory>

#include "tws/server_versions.h"
#include "tws/wire_limits.h"

namespace quillon::tws {

// Each statement consumes one field, so the lines must stay in wire order: strike is the fifth
// field because four reads precede it. Contract members not assigned here keep the values they
// had. A failed read is not reported from here; callers look at the cursor.
void readContract(FieldCursor& in, Contract& c) {
  c.conId = in.readInt();
  c.symbol = in.str();
  c.secType = in.str();
  c.lastTradeDateOrContractMonth = in.str();
  c.strike = in.readDouble();
  c.right = in.str();
  c.multiplier = in.str();
  c.exchange = in.str();
  c.currency = in.str();
  c.localSymbol = in.str();
  c.tradingClass = in.str();
}

namespace {

// Returns false in two ways: with `problem` untouched when the cursor failed, or with a text such
// as "combo leg count out of range: -1" when the number is outside 0..max. Zero is a valid count.
bool readCount(FieldCursor& in, int max, const char* what, int& count, std::string& problem) {
  count = in.readInt();
  // Checked before the range, so that a failed read is not reported as a bad count.
  if (in.failed()) return false;
  if (count < 0 || count > max) {
    problem = std::string(what) + " count out of range: " + std::to_string(count);
    return false;
  }
  return true;
}

// Consumes 1 + 2n fields: a count of 2 is followed by tag, value, tag, value. Pairs are appended
// to whatever the list holds. If the cursor fails inside the loop the result is still true, and
// decodeOpenOrder's last check catches it.
bool readTagValues(FieldCursor& in, const char* what, TagValueList& list, std::string& problem) {
  int n = 0;
  if (!readCount(in, MAX_TAG_VALUES, what, n, problem)) return false;
  for (int i = 0; i < n && !in.failed(); ++i) {
    TagValue tv;
    tv.tag = in.str();
    tv.value = in.str();
    list.push_back(std::move(tv));
  }
  return true;
}

// Returns null when the type is unknown, with `problem` set, or when the type was not recognised
// because the cursor failed, with `problem` left alone. A failure later, among the type's own
// fields, still gives a condition object.
std::shared_ptr<OrderCondition> readCondition(FieldCursor& in, std::string& problem) {
  int type = in.readInt();
  // The conjunction stands before the type's own fields on the wire, but the object it belongs to
  // is only created in the switch, so it is held here and moved in at the end.
  std::string conjunction = in.str();
  std::shared_ptr<OrderCondition> cond;
  switch (type) {
    case static_cast<int>(OrderConditionType::Price): {
      auto p = std::make_shared<PriceCondition>();
      p->isMore = in.readBool();
      p->price = in.readDouble();
      p->conId = in.readInt();
      p->exchange = in.str();
      p->triggerMethod = in.readInt();
      cond = p;
      break;
    }
    case static_cast<int>(OrderConditionType::Time): {
      auto t = std::make_shared<TimeCondition>();
      t->isMore = in.readBool();
      t->time = in.str();
      cond = t;
      break;
    }
    case static_cast<int>(OrderConditionType::Margin): {
      auto m = std::make_shared<MarginCondition>();
      m->isMore = in.readBool();
      m->percent = in.readInt();
      cond = m;
      break;
    }
    case static_cast<int>(OrderConditionType::Execution): {
      auto e = std::make_shared<ExecutionCondition>();
      e->secType = in.str();
      e->exchange = in.str();
      e->symbol = in.str();
      cond = e;
      break;
    }
    case static_cast<int>(OrderConditionType::Volume): {
      auto v = std::make_shared<VolumeCondition>();
      v->isMore = in.readBool();
      v->volume = in.readInt();
      v->conId = in.readInt();
      v->exchange = in.str();
      cond = v;
      break;
    }
    case static_cast<int>(OrderConditionType::PercentChange): {
      auto p = std::make_shared<PercentChangeCondition>();
      p->isMore = in.readBool();
      p->changePercent = in.readDouble();
      p->conId = in.readInt();
      p->exchange = in.str();
      cond = p;
      break;
    }
    default:
      // The type decides how many fields follow, so after an unknown one the start of the next
      // field group cannot be found and decoding has to stop.
      if (!in.failed()) problem = "unknown order condition type " + std::to_string(type);
      return nullptr;
  }
  cond->conjunction = std::move(conjunction);
  return cond;
}

// Reads from action to basisPointsType. Only the faProfile gate and the delta-neutral block change
// how many fields this consumes.
void readOrderHead(FieldCursor& in, int sv, Order& o) {
  o.action = in.str();
  o.totalQuantity = in.readDecimal();
  o.orderType = in.str();
  o.lmtPrice = in.readDoubleMax();
  o.auxPrice = in.readDoubleMax();
  o.tif = in.str();
  o.ocaGroup = in.str();
  o.account = in.str();
  o.openClose = in.str();
  o.origin = in.readInt();
  o.orderRef = in.str();
  o.clientId = in.readInt();
  o.permId = in.readLong();
  o.outsideRth = in.readBool();
  o.hidden = in.readBool();
  o.discretionaryAmt = in.readDouble();
  o.goodAfterTime = in.str();
  // The field still takes a place in the stream; without the skip, faGroup would receive its value
  // and everything after it would move by one.
  in.skip();  // sharesAllocation, deprecated
  o.faGroup = in.str();
  o.faMethod = in.str();
  o.faPercentage = in.str();
  // At server version 176 faProfile sits between faPercentage and modelCode; from 177 on modelCode
  // follows directly, and reading faProfile would swallow it.
  if (sv < SV_FA_PROFILE_DESUPPORT) o.faProfile = in.str();
  o.modelCode = in.str();
  o.goodTillDate = in.str();
  o.rule80A = in.str();
  o.percentOffset = in.readDoubleMax();
  o.settlingFirm = in.str();
  o.shortSaleSlot = in.readInt();
  o.designatedLocation = in.str();
  o.exemptCode = in.readInt();
  o.auctionStrategy = in.readInt();
  o.startingPrice = in.readDoubleMax();
  o.stockRefPrice = in.readDoubleMax();
  o.delta = in.readDoubleMax();
  o.stockRangeLower = in.readDoubleMax();
  o.stockRangeUpper = in.readDoubleMax();
  o.displaySize = in.readIntMax();
  o.blockOrder = in.readBool();
  o.sweepToFill = in.readBool();
  o.allOrNone = in.readBool();
  o.minQty = in.readIntMax();
  o.ocaType = in.readInt();
  o.eTradeOnly = in.readBool();
  o.firmQuoteOnly = in.readBool();
  o.nbboPriceCap = in.readDoubleMax();
  o.parentId = in.readInt();
  o.triggerMethod = in.readInt();
  o.volatility = in.readDoubleMax();
  o.volatilityType = in.readInt();
  o.deltaNeutralOrderType = in.str();
  o.deltaNeutralAuxPrice = in.readDoubleMax();
  // The auxiliary price above is always present; the eight fields below exist only when the type
  // is non-empty. The test is on emptiness alone, so the text "None" also brings the eight fields.
  if (!o.deltaNeutralOrderType.empty()) {
    o.deltaNeutralConId = in.readInt();
    o.deltaNeutralSettlingFirm = in.str();
    o.deltaNeutralClearingAccount = in.str();
    o.deltaNeutralClearingIntent = in.str();
    o.deltaNeutralOpenClose = in.str();
    o.deltaNeutralShortSale = in.readBool();
    o.deltaNeutralShortSaleSlot = in.readInt();
    o.deltaNeutralDesignatedLocation = in.str();
  }
  o.continuousUpdate = in.readBool();
  o.referencePriceType = in.readInt();
  o.trailStopPrice = in.readDoubleMax();
  o.trailingPercent = in.readDoubleMax();
  o.basisPoints = in.readDoubleMax();
  o.basisPointsType = in.readIntMax();
}

// The legs and their prices come as two separately counted lists. Both counts have the same limit
// but are not compared with each other.
bool readCombos(FieldCursor& in, Contract& c, Order& o, std::string& problem) {
  c.comboLegsDescrip = in.str();
  int legs = 0;
  if (!readCount(in, MAX_COMBO_LEGS, "combo leg", legs, problem)) return false;
  for (int i = 0; i < legs && !in.failed(); ++i) {
    ComboLeg leg;
    leg.conId = in.readInt();
    leg.ratio = in.readInt();
    leg.action = in.str();
    leg.exchange = in.str();
    leg.openClose = in.readInt();
    leg.shortSaleSlot = in.readInt();
    leg.designatedLocation = in.str();
    leg.exemptCode = in.readInt();
    c.comboLegs.push_back(std::move(leg));
  }
  int orderLegs = 0;
  if (!readCount(in, MAX_COMBO_LEGS, "order combo leg", orderLegs, problem)) return false;
  for (int i = 0; i < orderLegs && !in.failed(); ++i) {
    o.orderComboLegs.push_back(OrderComboLeg{in.readDoubleMax()});
  }
  return readTagValues(in, "smart combo routing param", o.smartComboRoutingParams, problem);
}

bool readMiddle(FieldCursor& in, Contract& c, Order& o, std::string& problem) {
  o.scaleInitLevelSize = in.readIntMax();
  o.scaleSubsLevelSize = in.readIntMax();
  o.scalePriceIncrement = in.readDoubleMax();
  // UNSET_DOUBLE is itself greater than zero, so it needs its own test. An increment of 0.05
  // brings seven more fields; with 0 or unset the next field is already hedgeType.
  if (o.scalePriceIncrement > 0.0 && o.scalePriceIncrement != UNSET_DOUBLE) {
    o.scalePriceAdjustValue = in.readDoubleMax();
    o.scalePriceAdjustInterval = in.readIntMax();
    o.scaleProfitOffset = in.readDoubleMax();
    o.scaleAutoReset = in.readBool();
    o.scaleInitPosition = in.readIntMax();
    o.scaleInitFillQty = in.readIntMax();
    o.scaleRandomPercent = in.readBool();
  }
  o.hedgeType = in.str();
  if (!o.hedgeType.empty()) o.hedgeParam = in.str();
  o.optOutSmartRouting = in.readBool();
  o.clearingAccount = in.str();
  o.clearingIntent = in.str();
  o.notHeld = in.readBool();
  // The flag is consumed either way; only when it is true do three more fields follow and does the
  // contract get a delta-neutral part.
  if (in.readBool()) {
    auto dn = std::make_shared<DeltaNeutralContract>();
    dn->conId = in.readInt();
    dn->delta = in.readDouble();
    dn->price = in.readDouble();
    c.deltaNeutralContract = dn;
  }
  o.algoStrategy = in.str();
  // With an empty strategy not even the parameter count is sent, so calling readTagValues would
  // take the solicited flag for a count.
  if (!o.algoStrategy.empty()) {
    if (!readTagValues(in, "algo param", o.algoParams, problem)) return false;
  }
  o.solicited = in.readBool();
  o.whatIf = in.readBool();
  return true;
}

// The nine margin figures stay as text exactly as sent; only the three commission figures become
// numbers.
void readOrderState(FieldCursor& in, OrderState& s) {
  s.status = in.str();
  s.initMarginBefore = in.str();
  s.maintMarginBefore = in.str();
  s.equityWithLoanBefore = in.str();
  s.initMarginChange = in.str();
  s.maintMarginChange = in.str();
  s.equityWithLoanChange = in.str();
  s.initMarginAfter = in.str();
  s.maintMarginAfter = in.str();
  s.equityWithLoanAfter = in.str();
  s.commission = in.readDoubleMax();
  s.minCommission = in.readDoubleMax();
  s.maxCommission = in.readDoubleMax();
  s.commissionCurrency = in.str();
  s.warningText = in.str();
}

bool readConditions(FieldCursor& in, Order& o, std::string& problem) {
  int n = 0;
  if (!readCount(in, MAX_CONDITIONS, "order condition", n, problem)) return false;
  // Without conditions the two flags below are not on the wire, and the next field belongs to
  // readTail.
  if (n == 0) return true;
  for (int i = 0; i < n && !in.failed(); ++i) {
    auto cond = readCondition(in, problem);
    // A failed cursor yields true here and is left to the final check in decodeOpenOrder; false is
    // returned only when readCondition has put an unknown type into `problem`.
    if (!cond) return in.failed();
    o.conditions.push_back(std::move(cond));
  }
  o.conditionsIgnoreRth = in.readBool();
  o.conditionsCancelOrder = in.readBool();
  return true;
}

void readTail(FieldCursor& in, int sv, Order& o) {
  o.adjustedOrderType = in.str();
  o.triggerPrice = in.readDoubleMax();
  // readOrderHead has already filled this member from an earlier field; the value read here
  // replaces it.
  o.trailStopPrice = in.readDoubleMax();
  o.lmtPriceOffset = in.readDoubleMax();
  o.adjustedStopPrice = in.readDoubleMax();
  o.adjustedStopLimitPrice = in.readDoubleMax();
  o.adjustedTrailingAmount = in.readDoubleMax();
  o.adjustableTrailingUnit = in.readInt();
  o.softDollarTier.name = in.str();
  o.softDollarTier.value = in.str();
  o.softDollarTier.displayName = in.str();
  o.cashQty = in.readDoubleMax();
  o.dontUseAutoPriceForHedge = in.readBool();
  o.isOmsContainer = in.readBool();
  o.discretionaryUpToLimitPrice = in.readBool();
  o.usePriceMgmtAlgo = in.readIntMax();
  o.duration = in.readIntMax();
  o.postToAts = in.readIntMax();
  o.autoCancelParent = in.readBool();
  o.minTradeQty = in.readIntMax();
  o.minCompeteSize = in.readIntMax();
  o.competeAgainstBestOffset = in.readDoubleMax();
  o.midOffsetAtWhole = in.readDoubleMax();
  o.midOffsetAtHalf = in.readDoubleMax();
  // Each gate adds its fields at the end, in ascending version order. At version 185 the first
  // three are read and includeOvernight is not.
  if (sv >= SV_CUSTOMER_ACCOUNT) o.customerAccount = in.str();
  if (sv >= SV_PROFESSIONAL_CUSTOMER) o.professionalCustomer = in.readBool();
  if (sv >= SV_BOND_ACCRUED_INTEREST) o.bondAccruedInterest = in.str();
  if (sv >= SV_INCLUDE_OVERNIGHT) o.includeOvernight = in.readBool();
  if (sv >= SV_CME_TAGGING_FIELDS_IN_OPEN_ORDER) {
    o.extOperator = in.str();
    o.manualOrderIndicator = in.readIntMax();
  }
}

}  // namespace

// `out` is filled as the reads go, so after false it may be partly written. Legs, parameters and
// conditions are appended without clearing, so pass a fresh message each time.
bool decodeOpenOrder(FieldCursor& in, int sv, OpenOrderMessage& out, std::string& problem) {
  Order& o = out.order;
  out.orderId = in.readInt();
  o.orderId = out.orderId;
  readContract(in, out.contract);
  readOrderHead(in, sv, o);
  if (!readCombos(in, out.contract, o, problem)) return false;
  if (!readMiddle(in, out.contract, o, problem)) return false;
  readOrderState(in, out.orderState);
  o.randomizeSize = in.readBool();
  o.randomizePrice = in.readBool();
  // Gateways spell the type both ways.
  if (o.orderType == "PEG BENCH" || o.orderType == "PEGBENCH") {
    o.referenceContractId = in.readInt();
    o.isPeggedChangeAmountDecrease = in.readBool();
    o.peggedChangeAmount = in.readDouble();
    o.referenceChangeAmount = in.readDouble();
    o.referenceExchangeId = in.str();
  }
  if (!readConditions(in, o, problem)) return false;
  readTail(in, sv, o);
  // Catches a cursor failure that the helpers passed over; `problem` is then empty.
  return !in.failed();
}

}  // namespace quillon::tws
