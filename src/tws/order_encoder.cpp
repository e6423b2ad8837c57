/*
 * Turns a contract and an order into one framed placeOrder message. encodePlaceOrder appends the
 * fields to a single FrameWriter in wire order and calls the helpers for blocks of variable
 * length. Each helper writes at the position the writer has reached, so moving a call or a field
 * shifts what follows it for the receiver. Whether a block is present depends on a field already
 * written, such as secType or orderType, on a flag or count sent just before it, or on the server
 * version. No state outlives a call.
 */
#include "tws/order_encoder.h"

#include <cmath>

#include "tws/frame_writer.h"
#include "tws/request_encoder.h"
#include "tws/server_versions.h"

namespace quillon::tws {

namespace {

// A fixed run of 14 fields; empty strings still take their place. encodeReqMktData stops after
// tradingClass, so the two layouts differ by secIdType and secId.
void writeContract(FrameWriter& w, const Contract& c) {
  w.integer(c.conId).str(c.symbol).str(c.secType).str(c.lastTradeDateOrContractMonth);
  w.dbl(c.strike).str(c.right).str(c.multiplier).str(c.exchange).str(c.primaryExchange);
  w.str(c.currency).str(c.localSymbol).str(c.tradingClass).str(c.secIdType).str(c.secId);
}

// The count goes first because the fields carry no end mark: two pairs give five fields, an empty
// list gives just 0.
void writeTagValues(FrameWriter& w, const TagValueList& list) {
  w.integer(static_cast<long long>(list.size()));
  for (const auto& tv : list) w.str(tv.tag).str(tv.value);
}

// Three counted lists back to back, each with its own count even when empty. One leg with no leg
// prices and no routing params gives 1, the eight leg fields, 0, 0.
void writeCombo(FrameWriter& w, const Contract& c, const Order& o) {
  w.integer(static_cast<long long>(c.comboLegs.size()));
  for (const auto& leg : c.comboLegs) {
    w.integer(leg.conId).integer(leg.ratio).str(leg.action).str(leg.exchange);
    w.integer(leg.openClose).integer(leg.shortSaleSlot).str(leg.designatedLocation);
    w.integer(leg.exemptCode);
  }
  w.integer(static_cast<long long>(o.orderComboLegs.size()));
  // An unset leg price goes out as an empty field, so later prices keep their positions.
  for (const auto& leg : o.orderComboLegs) w.dblMax(leg.price);
  writeTagValues(w, o.smartComboRoutingParams);
}

// The casts rely on type() matching the real class, which holds because each subclass constructor
// in records.h passes its own enumerator. A new condition type needs a case here, or only its type
// and conjunction are sent.
void writeCondition(FrameWriter& w, const OrderCondition& cond) {
  w.integer(static_cast<int>(cond.type())).str(cond.conjunction);
  switch (cond.type()) {
    case OrderConditionType::Time: {
      const auto& t = static_cast<const TimeCondition&>(cond);
      w.boolean(t.isMore).str(t.time);
      break;
    }
    case OrderConditionType::Price: {
      const auto& p = static_cast<const PriceCondition&>(cond);
      w.boolean(p.isMore).dbl(p.price).integer(p.conId).str(p.exchange).integer(p.triggerMethod);
      break;
    }
    case OrderConditionType::Margin: {
      const auto& m = static_cast<const MarginCondition&>(cond);
      w.boolean(m.isMore).integer(m.percent);
      break;
    }
    case OrderConditionType::Execution: {
      const auto& e = static_cast<const ExecutionCondition&>(cond);
      w.str(e.secType).str(e.exchange).str(e.symbol);
      break;
    }
    case OrderConditionType::Volume: {
      const auto& v = static_cast<const VolumeCondition&>(cond);
      w.boolean(v.isMore).integer(v.volume).integer(v.conId).str(v.exchange);
      break;
    }
    case OrderConditionType::PercentChange: {
      const auto& p = static_cast<const PercentChangeCondition&>(cond);
      // dbl, not dblMax: a changePercent left at UNSET_DOUBLE goes out as that number, not as an
      // empty field.
      w.boolean(p.isMore).dbl(p.changePercent).integer(p.conId).str(p.exchange);
      break;
    }
  }
}

// Adds from zero to five fields. PEG BEST on IBKRATS with an infinite offset writes minTradeQty,
// minCompeteSize, "Infinity" and both mid offsets; with an offset of 0.02 it writes three and no
// mid offsets. PEG MID on another exchange writes just the two mid offsets.
void writePegBestMid(FrameWriter& w, const Contract& c, const Order& o) {
  if (c.exchange == "IBKRATS") w.intMax(o.minTradeQty);
  bool midOffsets = false;
  if (o.orderType == "PEG BEST") {
    w.intMax(o.minCompeteSize);
    // UNSET_DOUBLE is finite, so an unset offset takes the else branch and goes out empty.
    if (std::isinf(o.competeAgainstBestOffset)) {
      w.str("Infinity");
      midOffsets = true;
    } else {
      w.dblMax(o.competeAgainstBestOffset);
    }
  } else if (o.orderType == "PEG MID") {
    midOffsets = true;
  }
  if (midOffsets) w.dblMax(o.midOffsetAtWhole).dblMax(o.midOffsetAtHalf);
}

}  // namespace

// The id sent is the orderId argument; o.orderId is not read. The result is nullopt when finish()
// fails, and the partly built text is dropped.
std::optional<std::string> encodePlaceOrder(int sv, long orderId, const Contract& c,
                                            const Order& o) {
  std::string out;
  FrameWriter w(out);
  w.integer(3).integer(orderId);
  writeContract(w, c);
  w.str(o.action).decimal(o.totalQuantity).str(o.orderType).dblMax(o.lmtPrice).dblMax(o.auxPrice);
  w.str(o.tif).str(o.ocaGroup).str(o.account).str(o.openClose).integer(o.origin);
  w.str(o.orderRef).boolean(o.transmit).integer(o.parentId);
  w.boolean(o.blockOrder).boolean(o.sweepToFill).integer(o.displaySize).integer(o.triggerMethod);
  w.boolean(o.outsideRth).boolean(o.hidden);
  // Other security types write nothing here, not even zero counts.
  if (c.secType == "BAG") writeCombo(w, c, o);
  w.str("");  // sharesAllocation, deprecated
  // discretionaryAmt: the official default is the whole number 0, which Python writes as "0".
  if (o.discretionaryAmt == 0.0) {
    w.integer(0);
  } else {
    w.dbl(o.discretionaryAmt);
  }
  w.str(o.goodAfterTime).str(o.goodTillDate).str(o.faGroup).str(o.faMethod).str(o.faPercentage);
  if (sv < SV_FA_PROFILE_DESUPPORT) w.str("");  // faProfile
  w.str(o.modelCode).integer(o.shortSaleSlot).str(o.designatedLocation).integer(o.exemptCode);
  w.integer(o.ocaType).str(o.rule80A).str(o.settlingFirm).boolean(o.allOrNone);
  // intMax and dblMax turn the UNSET_ sentinels into empty fields, while integer and dbl send the
  // number they are given, so the two kinds are not interchangeable.
  w.intMax(o.minQty).dblMax(o.percentOffset);
  w.boolean(false).boolean(false).dblMax(UNSET_DOUBLE);  // eTradeOnly, firmQuoteOnly, nbboPriceCap
  w.integer(o.auctionStrategy).dblMax(o.startingPrice).dblMax(o.stockRefPrice).dblMax(o.delta);
  w.dblMax(o.stockRangeLower).dblMax(o.stockRangeUpper);
  w.boolean(o.overridePercentageConstraints);
  w.dblMax(o.volatility).intMax(o.volatilityType);
  w.str(o.deltaNeutralOrderType).dblMax(o.deltaNeutralAuxPrice);
  // The test is for emptiness, so the text "None" also brings the eight fields.
  if (!o.deltaNeutralOrderType.empty()) {
    w.integer(o.deltaNeutralConId).str(o.deltaNeutralSettlingFirm);
    w.str(o.deltaNeutralClearingAccount).str(o.deltaNeutralClearingIntent);
    w.str(o.deltaNeutralOpenClose).boolean(o.deltaNeutralShortSale);
    w.integer(o.deltaNeutralShortSaleSlot).str(o.deltaNeutralDesignatedLocation);
  }
  w.boolean(o.continuousUpdate).intMax(o.referencePriceType);
  w.dblMax(o.trailStopPrice).dblMax(o.trailingPercent);
  w.intMax(o.scaleInitLevelSize).intMax(o.scaleSubsLevelSize).dblMax(o.scalePriceIncrement);
  // The second test is needed because UNSET_DOUBLE is itself greater than zero. An increment of
  // 0.05 adds seven fields; zero, negative or unset adds none.
  if (o.scalePriceIncrement > 0.0 && o.scalePriceIncrement != UNSET_DOUBLE) {
    w.dblMax(o.scalePriceAdjustValue).intMax(o.scalePriceAdjustInterval);
    w.dblMax(o.scaleProfitOffset).boolean(o.scaleAutoReset).intMax(o.scaleInitPosition);
    w.intMax(o.scaleInitFillQty).boolean(o.scaleRandomPercent);
  }
  w.str(o.scaleTable).str(o.activeStartTime).str(o.activeStopTime);
  w.str(o.hedgeType);
  if (!o.hedgeType.empty()) w.str(o.hedgeParam);
  w.boolean(o.optOutSmartRouting).str(o.clearingAccount).str(o.clearingIntent);
  w.boolean(o.notHeld);
  if (c.deltaNeutralContract) {
    w.boolean(true)
        .integer(c.deltaNeutralContract->conId)
        .dbl(c.deltaNeutralContract->delta)
        .dbl(c.deltaNeutralContract->price);
  } else {
    w.boolean(false);
  }
  w.str(o.algoStrategy);
  // With no strategy even the count is left out; a strategy without params sends a count of 0.
  if (!o.algoStrategy.empty()) writeTagValues(w, o.algoParams);
  w.str(o.algoId).boolean(o.whatIf).str(tagValueText(o.orderMiscOptions));
  w.boolean(o.solicited).boolean(o.randomizeSize).boolean(o.randomizePrice);
  if (o.orderType == "PEG BENCH") {
    w.integer(o.referenceContractId).boolean(o.isPeggedChangeAmountDecrease);
    w.dbl(o.peggedChangeAmount).dbl(o.referenceChangeAmount).str(o.referenceExchangeId);
  }
  // Null entries are skipped both here and in the loop below, so the count matches what is
  // written: {price, null, time} sends 2. If all are null, the two flags are left out as well.
  long long conditionCount = 0;
  for (const auto& cond : o.conditions) conditionCount += cond ? 1 : 0;
  w.integer(conditionCount);
  if (conditionCount > 0) {
    for (const auto& cond : o.conditions) {
      if (cond) writeCondition(w, *cond);
    }
    w.boolean(o.conditionsIgnoreRth).boolean(o.conditionsCancelOrder);
  }
  w.str(o.adjustedOrderType).dbl(o.triggerPrice).dbl(o.lmtPriceOffset);
  w.dbl(o.adjustedStopPrice).dbl(o.adjustedStopLimitPrice).dbl(o.adjustedTrailingAmount);
  w.integer(o.adjustableTrailingUnit);
  w.str(o.extOperator).str(o.softDollarTier.name).str(o.softDollarTier.value);
  w.dbl(o.cashQty);
  w.str(o.mifid2DecisionMaker).str(o.mifid2DecisionAlgo);
  w.str(o.mifid2ExecutionTrader).str(o.mifid2ExecutionAlgo);
  w.boolean(o.dontUseAutoPriceForHedge).boolean(o.isOmsContainer);
  w.boolean(o.discretionaryUpToLimitPrice).intMax(o.usePriceMgmtAlgo);
  w.integer(o.duration).integer(o.postToAts).boolean(o.autoCancelParent);
  w.str(o.advancedErrorOverride).str(o.manualOrderTime);
  writePegBestMid(w, c, o);
  if (sv >= SV_CUSTOMER_ACCOUNT) w.str(o.customerAccount);
  if (sv >= SV_PROFESSIONAL_CUSTOMER) w.boolean(o.professionalCustomer);
  // Both ends of the range matter: servers from SV_UNDO_RFQ_FIELDS on no longer read these two
  // placeholders.
  if (sv >= SV_RFQ_FIELDS && sv < SV_UNDO_RFQ_FIELDS) w.str("").integer(UNSET_INTEGER);
  if (sv >= SV_INCLUDE_OVERNIGHT) w.boolean(o.includeOvernight);
  if (sv >= SV_CME_TAGGING_FIELDS) w.integer(o.manualOrderIndicator);
  if (!w.finish()) return std::nullopt;
  return out;
}

}  // namespace quillon::tws
