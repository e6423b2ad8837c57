/*
 * Builds the protobuf message for one request and wraps it in a binary frame under the request's
 * id. Encoders that take texts create one Texts collector and pass it to the put helpers, which
 * fill the message and its nested parts in place. finish then reads the collector last and returns
 * either the whole frame or nullopt. Requests without fields go straight to binaryFrame with a
 * null message. Nothing is kept between calls: message and collector are locals of the encoder.
 */
#include "tws/pb_request_encoder.h"

#include <charconv>
#include <memory>

#include "tws/binary_frame.h"
#include "tws/frame_writer.h"
#include "tws/proto/requests.pb.h"

namespace quillon::tws::pb {

namespace {

// Request ids of the protobuf protocol.
enum RequestId {
  REQ_MKT_DATA = 201,
  CANCEL_MKT_DATA = 202,
  PLACE_ORDER = 203,
  CANCEL_ORDER = 204,
  REQ_OPEN_ORDERS = 205,
  REQ_ACCOUNT_UPDATES = 206,
  REQ_EXECUTIONS = 207,
  REQ_ALL_OPEN_ORDERS = 216,
  REQ_CURRENT_TIME = 249,
  REQ_MARKET_DATA_TYPE = 259,
  START_API = 271,
  REQ_PNL = 292,
  CANCEL_PNL = 293,
};

// Collects whether every text of one request may be sent; a refused one spoils the request.
class Texts {
 public:
  // Sets a text field through `set` when `text` is not empty (an empty text is absent).
  template <typename Set>
  void put(std::string_view text, Set&& set) {
    // Returning before the byte check leaves the field unset, so a missing optional text never
    // spoils a request.
    if (text.empty()) return;
    // The flag is only ever lowered, so a good text after a bad one cannot restore it. The setter
    // still runs on a refused text; the message then holds it until finish drops the request.
    if (!isSendableText(text)) _ok = false;
    set(std::string(text));
  }
  // For a value refused on grounds other than its bytes, such as a multiplier that does not parse.
  void fail() { _ok = false; }
  bool ok() const { return _ok; }

 private:
  bool _ok = true;
};

// Call this after the last put, since it sees only what the collector has recorded so far. The
// message is borrowed for the call and stays with the encoder.
std::optional<std::string> finish(int id, const google::protobuf::MessageLite& message,
                                  const Texts& texts) {
  // Tested before framing, so a message holding a refused text is never turned into a frame.
  if (!texts.ok()) return std::nullopt;
  return binaryFrame(id, &message);
}

// The text protocol's multiplier ("2") as the number this protocol carries; empty is absent.
void putMultiplier(Texts& texts, std::string_view text, wire::Instrument& m) {
  if (text.empty()) return;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests are needed. The error code catches text with no number at its start or one out of
  // range for a double; the end pointer catches trailing characters. "100" gives 100.0 with the
  // end reached, while "2x" parses as 2 but stops at the x and fails the request.
  if (ec != std::errc() || end != text.data() + text.size()) {
    texts.fail();
    return;
  }
  m.set_multiplier(value);
}

// Fills a nested message that the caller has already created, for market data and order placement
// alike. A refused text does not stop the filling; it is recorded in the caller's collector and
// acted on in finish.
void putInstrument(Texts& t, const Contract& c, wire::Instrument& m) {
  m.set_con_id(c.conId);
  t.put(c.symbol, [&](std::string v) { m.set_symbol(std::move(v)); });
  t.put(c.secType, [&](std::string v) { m.set_sec_type(std::move(v)); });
  t.put(c.lastTradeDateOrContractMonth, [&](std::string v) { m.set_expiry(std::move(v)); });
  // The record's 0.0 is no strike (a future has none); the protocol leaves it out.
  if (c.strike != 0.0 && c.strike != UNSET_DOUBLE) m.set_strike(c.strike);
  t.put(c.right, [&](std::string v) { m.set_right(std::move(v)); });
  // Not a plain put: the record holds the multiplier as text and the message takes a number, so
  // this step can also refuse the request.
  putMultiplier(t, c.multiplier, m);
  t.put(c.exchange, [&](std::string v) { m.set_exchange(std::move(v)); });
  t.put(c.primaryExchange, [&](std::string v) { m.set_primary_exchange(std::move(v)); });
  t.put(c.currency, [&](std::string v) { m.set_currency(std::move(v)); });
  t.put(c.localSymbol, [&](std::string v) { m.set_local_symbol(std::move(v)); });
  t.put(c.tradingClass, [&](std::string v) { m.set_trading_class(std::move(v)); });
  t.put(c.secIdType, [&](std::string v) { m.set_sec_id_type(std::move(v)); });
  t.put(c.secId, [&](std::string v) { m.set_sec_id(std::move(v)); });
  t.put(c.description, [&](std::string v) { m.set_description(std::move(v)); });
  t.put(c.issuerId, [&](std::string v) { m.set_issuer_id(std::move(v)); });
  if (c.includeExpired) m.set_include_expired(true);
  t.put(c.comboLegsDescrip, [&](std::string v) { m.set_combo_legs_description(std::move(v)); });
}

// The kind and the conjunction are set for every condition, the rest by case. type() alone decides
// the static_cast, which checks nothing at run time, so a condition's type() must name its real
// class.
void putTrigger(Texts& t, const OrderCondition& cond, wire::OrderTrigger& m) {
  m.set_kind(static_cast<int>(cond.type()));
  // Only the exact text "a" gives true; any other conjunction, an empty one included, gives false.
  m.set_and_next(cond.conjunction == "a");
  switch (cond.type()) {
    case OrderConditionType::Time: {
      const auto& c = static_cast<const TimeCondition&>(cond);
      m.set_above(c.isMore);
      t.put(c.time, [&](std::string v) { m.set_time(std::move(v)); });
      break;
    }
    case OrderConditionType::Price: {
      const auto& c = static_cast<const PriceCondition&>(cond);
      m.set_above(c.isMore);
      m.set_con_id(c.conId);
      t.put(c.exchange, [&](std::string v) { m.set_exchange(std::move(v)); });
      m.set_price(c.price);
      m.set_trigger_method(c.triggerMethod);
      break;
    }
    case OrderConditionType::Margin: {
      const auto& c = static_cast<const MarginCondition&>(cond);
      m.set_above(c.isMore);
      m.set_percent(c.percent);
      break;
    }
    // An execution condition has no direction or threshold to set; it is described by its three
    // texts alone.
    case OrderConditionType::Execution: {
      const auto& c = static_cast<const ExecutionCondition&>(cond);
      t.put(c.exchange, [&](std::string v) { m.set_exchange(std::move(v)); });
      t.put(c.symbol, [&](std::string v) { m.set_symbol(std::move(v)); });
      t.put(c.secType, [&](std::string v) { m.set_sec_type(std::move(v)); });
      break;
    }
    case OrderConditionType::Volume: {
      const auto& c = static_cast<const VolumeCondition&>(cond);
      m.set_above(c.isMore);
      m.set_con_id(c.conId);
      t.put(c.exchange, [&](std::string v) { m.set_exchange(std::move(v)); });
      m.set_volume(c.volume);
      break;
    }
    case OrderConditionType::PercentChange: {
      const auto& c = static_cast<const PercentChangeCondition&>(cond);
      m.set_above(c.isMore);
      m.set_con_id(c.conId);
      t.put(c.exchange, [&](std::string v) { m.set_exchange(std::move(v)); });
      // Without this test the UNSET_DOUBLE marker itself would go out as a percentage.
      if (c.changePercent != UNSET_DOUBLE) m.set_change_percent(c.changePercent);
      break;
    }
  }
}

// Copies the order's own fields, then its conditions and its soft dollar tier. Texts inside those
// nested parts report to the same collector, so a refused one in a condition refuses the whole
// order.
void putTicket(Texts& t, const Order& o, wire::OrderTicket& m) {
  m.set_client_id(o.clientId);
  m.set_perm_id(o.permId);
  m.set_parent_id(static_cast<int>(o.parentId));
  t.put(o.action, [&](std::string v) { m.set_action(std::move(v)); });
  std::string quantity;
  appendDecimal(quantity, o.totalQuantity);
  // The quantity travels as decimal text. When appendDecimal adds nothing, the field stays absent
  // instead of going out as an empty text.
  if (!quantity.empty()) m.set_quantity(std::move(quantity));
  m.set_display_size(o.displaySize);
  t.put(o.orderType, [&](std::string v) { m.set_order_type(std::move(v)); });
  // Zero is a real price here and is sent; only the UNSET_DOUBLE marker leaves the field out. The
  // same holds for the auxiliary price.
  if (o.lmtPrice != UNSET_DOUBLE) m.set_limit_price(o.lmtPrice);
  if (o.auxPrice != UNSET_DOUBLE) m.set_aux_price(o.auxPrice);
  t.put(o.tif, [&](std::string v) { m.set_time_in_force(std::move(v)); });
  t.put(o.account, [&](std::string v) { m.set_account(std::move(v)); });
  if (o.outsideRth) m.set_outside_rth(true);
  t.put(o.ocaGroup, [&](std::string v) { m.set_oca_group(std::move(v)); });
  m.set_oca_type(o.ocaType);
  m.set_trigger_method(o.triggerMethod);
  m.set_delta_neutral_con_id(o.deltaNeutralConId);
  m.set_delta_neutral_short_sale_slot(o.deltaNeutralShortSaleSlot);
  if (o.transmit) m.set_transmit(true);
  m.set_origin(o.origin);
  m.set_short_sale_slot(o.shortSaleSlot);
  m.set_exempt_code(o.exemptCode);
  m.set_discretionary_amount(o.discretionaryAmt);
  m.set_reference_con_id(o.referenceContractId);
  m.set_pegged_change_amount(o.peggedChangeAmount);
  m.set_reference_change_amount(o.referenceChangeAmount);
  m.set_adjustable_trailing_unit(o.adjustableTrailingUnit);
  for (const auto& cond : o.conditions) {
    // add_triggers() appends an element at once, so the null test must come first: the list A,
    // null, B yields two triggers, in that order, with no blank one between.
    if (cond) putTrigger(t, *cond, *m.add_triggers());
  }
  if (o.conditionsCancelOrder) m.set_triggers_cancel_order(true);
  if (o.conditionsIgnoreRth) m.set_triggers_outside_rth(true);
  // The mutable call by itself marks the nested message as present, so it must stay even though
  // the three puts below may set nothing.
  wire::DollarTier& tier = *m.mutable_dollar_tier();  // sent empty when there is none
  t.put(o.softDollarTier.name, [&](std::string v) { tier.set_name(std::move(v)); });
  t.put(o.softDollarTier.value, [&](std::string v) { tier.set_value(std::move(v)); });
  t.put(o.softDollarTier.displayName, [&](std::string v) { tier.set_display_name(std::move(v)); });
  // Zero stands for no parent and is left out, unlike the order's own permId above, which is set
  // even at zero.
  if (o.parentPermId != 0) m.set_parent_perm_id(o.parentPermId);
}

}  // namespace

std::optional<std::string> encodeStartApi(int clientId, std::string_view optionalCapabilities) {
  Texts t;
  wire::SessionStart m;
  m.set_client_id(clientId);
  t.put(optionalCapabilities, [&](std::string v) { m.set_capabilities(std::move(v)); });
  return finish(START_API, m, t);
}

// Unsubscribing with an empty account sets no field at all, yet the request still goes out under
// its id.
std::optional<std::string> encodeReqAccountUpdates(bool subscribe, std::string_view acctCode) {
  Texts t;
  wire::AccountFeed m;
  if (subscribe) m.set_subscribe(true);
  t.put(acctCode, [&](std::string v) { m.set_account(std::move(v)); });
  return finish(REQ_ACCOUNT_UPDATES, m, t);
}

// The same reqId must be given to encodeCancelPnL later to end this subscription.
std::optional<std::string> encodeReqPnL(int reqId, std::string_view account,
                                        std::string_view modelCode) {
  Texts t;
  wire::PnlFeed m;
  m.set_request_id(reqId);
  t.put(account, [&](std::string v) { m.set_account(std::move(v)); });
  t.put(modelCode, [&](std::string v) { m.set_model_code(std::move(v)); });
  return finish(REQ_PNL, m, t);
}

std::optional<std::string> encodeCancelPnL(int reqId) {
  wire::PnlFeedEnd m;
  m.set_request_id(reqId);
  // With no text to check, a fresh collector, which starts out ok, takes finish past its refusal.
  return finish(CANCEL_PNL, m, Texts{});
}

std::optional<std::string> encodeReqMarketDataType(int marketDataType) {
  wire::QuoteKindChoice m;
  // Passed on as given; the range of the value is not checked here.
  m.set_kind(marketDataType);
  return finish(REQ_MARKET_DATA_TYPE, m, Texts{});
}

// One collector covers the contract, the generic ticks and the options, so a refused byte in the
// last option's value refuses the whole request.
std::optional<std::string> encodeReqMktData(long tickerId, const Contract& contract,
                                            std::string_view genericTicks, bool snapshot,
                                            bool regulatorySnapshot,
                                            const std::vector<TagValue>& mktDataOptions) {
  Texts t;
  wire::QuoteFeed m;
  // The narrowing is unchecked, so the caller must keep ticker ids within the range of int.
  m.set_ticker_id(static_cast<int>(tickerId));
  putInstrument(t, contract, *m.mutable_instrument());
  t.put(genericTicks, [&](std::string v) { m.set_generic_ticks(std::move(v)); });
  if (snapshot) m.set_snapshot(true);
  if (regulatorySnapshot) m.set_regulatory_snapshot(true);
  for (const auto& tv : mktDataOptions) {
    // The pair is appended before its texts are put, so an option with an empty value still goes
    // out with its tag alone.
    wire::TagPair& pair = *m.add_options();
    t.put(tv.tag, [&](std::string v) { pair.set_tag(std::move(v)); });
    t.put(tv.value, [&](std::string v) { pair.set_value(std::move(v)); });
  }
  return finish(REQ_MKT_DATA, m, t);
}

std::optional<std::string> encodeCancelMktData(long tickerId) {
  wire::QuoteFeedEnd m;
  // Narrowed exactly as in encodeReqMktData, so that the cancel names the same feed.
  m.set_ticker_id(static_cast<int>(tickerId));
  return finish(CANCEL_MKT_DATA, m, Texts{});
}

std::optional<std::string> encodeReqExecutions(int reqId, const ExecutionFilter& f) {
  Texts t;
  wire::FillQuery m;
  m.set_request_id(reqId);
  // The filter is created for every query. Its client id is set even at zero, while empty texts
  // add no condition.
  wire::FillFilter& filter = *m.mutable_filter();
  filter.set_client_id(f.clientId);
  t.put(f.acctCode, [&](std::string v) { filter.set_account(std::move(v)); });
  t.put(f.time, [&](std::string v) { filter.set_since(std::move(v)); });
  t.put(f.symbol, [&](std::string v) { filter.set_symbol(std::move(v)); });
  t.put(f.secType, [&](std::string v) { filter.set_sec_type(std::move(v)); });
  t.put(f.exchange, [&](std::string v) { filter.set_exchange(std::move(v)); });
  t.put(f.side, [&](std::string v) { filter.set_side(std::move(v)); });
  return finish(REQ_EXECUTIONS, m, t);
}

std::optional<std::string> encodeReqOpenOrders() {
  // Bypasses finish because there is no text that could be refused; the null message stands for an
  // empty payload. The next two encoders do the same.
  return binaryFrame(REQ_OPEN_ORDERS, nullptr);
}

std::optional<std::string> encodeReqAllOpenOrders() {
  return binaryFrame(REQ_ALL_OPEN_ORDERS, nullptr);
}

std::optional<std::string> encodeReqCurrentTime() {
  return binaryFrame(REQ_CURRENT_TIME, nullptr);
}

// The cancel time is the only text here, so it alone can cause a refusal. Like the order id of
// encodePlaceOrder, orderId must fit an int.
std::optional<std::string> encodeCancelOrder(long orderId, std::string_view manualOrderCancelTime) {
  Texts t;
  wire::OrderCancellation m;
  m.set_order_id(static_cast<int>(orderId));
  wire::CancelAttributes& attributes = *m.mutable_attributes();  // sent empty when all default
  t.put(manualOrderCancelTime,
        [&](std::string v) { attributes.set_manual_cancel_time(std::move(v)); });
  return finish(CANCEL_ORDER, m, t);
}

// Contract and order share one collector, so a refused text or multiplier in either yields nullopt
// and no partly filled order is ever framed.
std::optional<std::string> encodePlaceOrder(long orderId, const Contract& contract,
                                            const Order& order) {
  Texts t;
  wire::OrderPlacement m;
  m.set_order_id(static_cast<int>(orderId));
  putInstrument(t, contract, *m.mutable_instrument());
  putTicket(t, order, *m.mutable_ticket());
  m.mutable_attachments();  // sent empty: the bridge attaches its orders by parent id
  return finish(PLACE_ORDER, m, t);
}

}  // namespace quillon::tws::pb
