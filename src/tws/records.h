// The plain records exchanged with IB through EClient and EWrapper: contracts, orders and their
// conditions, executions, commission reports and tick attributes. Field names and unset defaults
// are those of IB's TWS API (unset double = UNSET_DOUBLE, unset int = UNSET_INTEGER) so that a
// record left at its defaults encodes exactly as IB's official client encodes it. Plain values, no
// locking.
#pragma once

#include <cfloat>
#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace quillon::tws {

// A finite, positive number, so a test such as "> 0" is true for an unset value. Compare with ==
// or != against this constant, as encodePlaceOrder does for scalePriceIncrement.
inline constexpr double UNSET_DOUBLE = DBL_MAX;
// Zero is a real value in the fields that default to this, so test for the sentinel and not for
// zero.
inline constexpr int UNSET_INTEGER = INT_MAX;

// Lists of these keep their order on the wire, either as a count with separate fields
// (writeTagValues) or joined into one text field (tagValueText).
struct TagValue {
  std::string tag;
  std::string value;
};
using TagValueList = std::vector<TagValue>;

// placeOrder sends all eight members of a leg; a market data request sends the first four.
struct ComboLeg {
  int conId = 0;
  int ratio = 0;
  std::string action;
  std::string exchange;
  int openClose = 0;
  int shortSaleSlot = 0;
  std::string designatedLocation;
  // -1 is sent as an ordinary number, not as an empty field.
  int exemptCode = -1;
};

// Sent as three fields after a true flag, by both encodePlaceOrder and encodeReqMktData.
struct DeltaNeutralContract {
  int conId = 0;
  double delta = 0.0;
  double price = 0.0;
};

// secType decides whether the legs count: both encoders send comboLegs for "BAG" and ignore them
// otherwise.
struct Contract {
  int conId = 0;
  std::string symbol;
  std::string secType;
  std::string lastTradeDateOrContractMonth;
  double strike = 0.0;
  std::string right;
  std::string multiplier;
  std::string exchange;
  std::string primaryExchange;
  std::string currency;
  std::string localSymbol;
  std::string tradingClass;
  // Neither encodePlaceOrder nor encodeReqMktData writes this.
  bool includeExpired = false;
  std::string secIdType;
  std::string secId;
  std::string description;
  std::string issuerId;
  std::string comboLegsDescrip;
  std::vector<ComboLeg> comboLegs;
  // Null means none, and a lone false flag is sent. Copies of a Contract share the object, so a
  // change made through one copy shows in the others.
  std::shared_ptr<DeltaNeutralContract> deltaNeutralContract;
};

// Order conditions: an order with conditions is held (or cancelled) until they hold.
enum class OrderConditionType {
  // The numbers are sent as they stand by writeCondition, so they must not be renumbered; the gap
  // at 2 is part of the numbering.
  Price = 1,
  Time = 3,
  Margin = 4,
  Execution = 5,
  Volume = 6,
  PercentChange = 7,
};

// Base of the conditions an Order holds through shared_ptr. The subclass constructor sets the type
// and there is no setter, which is what lets writeCondition pick the right cast from type() alone.
struct OrderCondition {
  explicit OrderCondition(OrderConditionType t) : conditionType(t) {}
  virtual ~OrderCondition() = default;
  OrderConditionType type() const { return conditionType; }
  // "a" joins the next condition with AND, "o" with OR.
  std::string conjunction = "a";

 private:
  OrderConditionType conditionType;
};

// isMore true: the condition holds at or after / above the value; false: before / below it.
struct OperatorCondition : OrderCondition {
  using OrderCondition::OrderCondition;
  bool isMore = true;
};

// time as "yyyymmdd-hh:mm:ss" (UTC) or "yyyymmdd hh:mm:ss Zone/Name".
struct TimeCondition : OperatorCondition {
  TimeCondition() : OperatorCondition(OrderConditionType::Time) {}
  std::string time;
};

// conId and exchange name the instrument whose price is watched, which need not be the one being
// ordered.
struct PriceCondition : OperatorCondition {
  PriceCondition() : OperatorCondition(OrderConditionType::Price) {}
  double price = 0.0;
  int conId = 0;
  std::string exchange;
  int triggerMethod = 0;
};

struct MarginCondition : OperatorCondition {
  MarginCondition() : OperatorCondition(OrderConditionType::Margin) {}
  int percent = 0;
};

// Derives from OrderCondition directly: an execution has no value to be above or below, so there
// is no isMore to send.
struct ExecutionCondition : OrderCondition {
  ExecutionCondition() : OrderCondition(OrderConditionType::Execution) {}
  std::string secType;
  std::string exchange;
  std::string symbol;
};

struct VolumeCondition : OperatorCondition {
  VolumeCondition() : OperatorCondition(OrderConditionType::Volume) {}
  int volume = 0;
  int conId = 0;
  std::string exchange;
};

struct PercentChangeCondition : OperatorCondition {
  PercentChangeCondition() : OperatorCondition(OrderConditionType::PercentChange) {}
  // Starts unset, unlike PriceCondition::price, which starts at 0. Set it before sending, since
  // the sentinel would go out as a number.
  double changePercent = UNSET_DOUBLE;
  int conId = 0;
  std::string exchange;
};

// placeOrder sends name and value; displayName stays behind.
struct SoftDollarTier {
  std::string name;
  std::string value;
  std::string displayName;
};

// Pairs by position with Contract::comboLegs, in a vector of its own with its own count.
struct OrderComboLeg {
  double price = UNSET_DOUBLE;
};

// The defaults are part of the wire format: encodePlaceOrder also sends members the caller never
// touched, so changing a default here changes the message for orders that leave it alone. Some
// members are sent only when another one switches their block on.
struct Order {
  // identification
  long orderId = 0;
  int clientId = 0;
  long long permId = 0;
  // main fields
  std::string action;
  double totalQuantity = 0.0;
  std::string orderType;
  double lmtPrice = UNSET_DOUBLE;
  double auxPrice = UNSET_DOUBLE;
  // extended fields
  std::string tif;
  std::string activeStartTime;
  std::string activeStopTime;
  std::string ocaGroup;
  int ocaType = 0;
  std::string orderRef;
  bool transmit = true;
  // 0 means no parent. A child order carries the orderId of its parent.
  long parentId = 0;
  bool blockOrder = false;
  bool sweepToFill = false;
  int displaySize = 0;
  int triggerMethod = 0;
  bool outsideRth = false;
  bool hidden = false;
  std::string goodAfterTime;
  std::string goodTillDate;
  std::string rule80A;
  bool allOrNone = false;
  int minQty = UNSET_INTEGER;
  double percentOffset = UNSET_DOUBLE;
  bool overridePercentageConstraints = false;
  double trailStopPrice = UNSET_DOUBLE;
  double trailingPercent = UNSET_DOUBLE;
  // financial advisors
  std::string faGroup;
  std::string faMethod;
  std::string faPercentage;
  std::string faProfile;  // deprecated: IB sends it below server 177; never sent by us
  // institutional
  std::string openClose;
  int origin = 0;
  int shortSaleSlot = 0;
  std::string designatedLocation;
  int exemptCode = -1;
  // SMART routing
  double discretionaryAmt = 0.0;
  bool eTradeOnly = true;
  bool firmQuoteOnly = true;
  double nbboPriceCap = UNSET_DOUBLE;
  bool optOutSmartRouting = false;
  // box orders
  int auctionStrategy = 0;
  double startingPrice = UNSET_DOUBLE;
  double stockRefPrice = UNSET_DOUBLE;
  double delta = UNSET_DOUBLE;
  double stockRangeLower = UNSET_DOUBLE;
  double stockRangeUpper = UNSET_DOUBLE;
  bool randomizeSize = false;
  bool randomizePrice = false;
  // volatility orders
  double volatility = UNSET_DOUBLE;
  int volatilityType = UNSET_INTEGER;
  std::string deltaNeutralOrderType;
  double deltaNeutralAuxPrice = UNSET_DOUBLE;
  // From here to deltaNeutralDesignatedLocation the members are sent only when
  // deltaNeutralOrderType is non-empty.
  int deltaNeutralConId = 0;
  std::string deltaNeutralSettlingFirm;
  std::string deltaNeutralClearingAccount;
  std::string deltaNeutralClearingIntent;
  std::string deltaNeutralOpenClose;
  bool deltaNeutralShortSale = false;
  int deltaNeutralShortSaleSlot = 0;
  std::string deltaNeutralDesignatedLocation;
  bool continuousUpdate = false;
  int referencePriceType = UNSET_INTEGER;
  // combo orders
  double basisPoints = UNSET_DOUBLE;
  // encodePlaceOrder writes neither this nor basisPoints.
  int basisPointsType = UNSET_INTEGER;
  // scale orders
  int scaleInitLevelSize = UNSET_INTEGER;
  int scaleSubsLevelSize = UNSET_INTEGER;
  // Switches on the seven members from scalePriceAdjustValue to scaleRandomPercent, which are sent
  // only when this is set and above zero.
  double scalePriceIncrement = UNSET_DOUBLE;
  double scalePriceAdjustValue = UNSET_DOUBLE;
  int scalePriceAdjustInterval = UNSET_INTEGER;
  double scaleProfitOffset = UNSET_DOUBLE;
  bool scaleAutoReset = false;
  int scaleInitPosition = UNSET_INTEGER;
  int scaleInitFillQty = UNSET_INTEGER;
  bool scaleRandomPercent = false;
  std::string scaleTable;
  // hedge orders
  std::string hedgeType;
  // Sent only when hedgeType is non-empty.
  std::string hedgeParam;
  // clearing
  std::string account;
  std::string settlingFirm;
  std::string clearingAccount;
  std::string clearingIntent;
  // algo orders
  std::string algoStrategy;
  // Sent only when algoStrategy is non-empty.
  TagValueList algoParams;
  // Sent only for a "BAG" contract, at the end of the combo block.
  TagValueList smartComboRoutingParams;
  std::string algoId;
  // what-if
  bool whatIf = false;
  // not held
  bool notHeld = false;
  bool solicited = false;
  // models
  std::string modelCode;
  // combo legs
  std::vector<OrderComboLeg> orderComboLegs;
  // Sent as one "tag=value;" text field, unlike the counted algoParams.
  TagValueList orderMiscOptions;
  // peg to benchmark
  int referenceContractId = 0;
  // Defaults to 0 and not to the sentinel, because the PEG BENCH block sends it through dbl, which
  // would write the sentinel as a number.
  double peggedChangeAmount = 0.0;
  bool isPeggedChangeAmountDecrease = false;
  double referenceChangeAmount = 0.0;
  std::string referenceExchangeId;
  std::string adjustedOrderType;
  double triggerPrice = UNSET_DOUBLE;
  double adjustedStopPrice = UNSET_DOUBLE;
  double adjustedStopLimitPrice = UNSET_DOUBLE;
  double adjustedTrailingAmount = UNSET_DOUBLE;
  int adjustableTrailingUnit = 0;
  // Goes out right after triggerPrice, ahead of the adjusted prices, so the order here is not the
  // wire order.
  double lmtPriceOffset = UNSET_DOUBLE;
  // conditions
  std::vector<std::shared_ptr<OrderCondition>> conditions;
  // Sent after conditionsIgnoreRth, and only when at least one non-null condition exists.
  bool conditionsCancelOrder = false;
  bool conditionsIgnoreRth = false;
  // ext operator
  std::string extOperator;
  SoftDollarTier softDollarTier;
  double cashQty = UNSET_DOUBLE;
  std::string mifid2DecisionMaker;
  std::string mifid2DecisionAlgo;
  std::string mifid2ExecutionTrader;
  std::string mifid2ExecutionAlgo;
  bool dontUseAutoPriceForHedge = false;
  bool isOmsContainer = false;
  bool discretionaryUpToLimitPrice = false;
  // From here to parentPermId, encodePlaceOrder sends only autoCancelParent.
  std::string autoCancelDate;
  double filledQuantity = UNSET_DOUBLE;
  int refFuturesConId = 0;
  bool autoCancelParent = false;
  std::string shareholder;
  bool imbalanceOnly = false;
  bool routeMarketableToBbo = false;
  long long parentPermId = 0;
  // usePriceMgmtAlgo is tri-state: UNSET_INTEGER (default), 0 or 1.
  int usePriceMgmtAlgo = UNSET_INTEGER;
  int duration = UNSET_INTEGER;
  int postToAts = UNSET_INTEGER;
  std::string advancedErrorOverride;
  std::string manualOrderTime;
  // Sent only when the contract's exchange is "IBKRATS".
  int minTradeQty = UNSET_INTEGER;
  int minCompeteSize = UNSET_INTEGER;
  // Has three states for PEG BEST: unset goes out empty, a finite number goes out as it is, and
  // infinity goes out as "Infinity" and adds the two mid offsets.
  double competeAgainstBestOffset = UNSET_DOUBLE;
  double midOffsetAtWhole = UNSET_DOUBLE;
  double midOffsetAtHalf = UNSET_DOUBLE;
  std::string customerAccount;
  bool professionalCustomer = false;
  std::string bondAccruedInterest;
  bool includeOvernight = false;
  // Sent only from SV_CME_TAGGING_FIELDS on, with the unset value as a literal number.
  int manualOrderIndicator = UNSET_INTEGER;
};

// The nine margin and equity figures up to equityWithLoanAfter are text, so a user of them must
// convert and allow for an empty string.
struct OrderState {
  std::string status;
  std::string initMarginBefore;
  std::string maintMarginBefore;
  std::string equityWithLoanBefore;
  std::string initMarginChange;
  std::string maintMarginChange;
  std::string equityWithLoanChange;
  std::string initMarginAfter;
  std::string maintMarginAfter;
  std::string equityWithLoanAfter;
  double commission = UNSET_DOUBLE;
  double minCommission = UNSET_DOUBLE;
  double maxCommission = UNSET_DOUBLE;
  std::string commissionCurrency;
  std::string marginCurrency;
  // Unlike their text counterparts above, the OutsideRTH figures are doubles, and UNSET_DOUBLE
  // marks a missing one.
  double initMarginBeforeOutsideRTH = UNSET_DOUBLE;
  double maintMarginBeforeOutsideRTH = UNSET_DOUBLE;
  double equityWithLoanBeforeOutsideRTH = UNSET_DOUBLE;
  double initMarginChangeOutsideRTH = UNSET_DOUBLE;
  double maintMarginChangeOutsideRTH = UNSET_DOUBLE;
  double equityWithLoanChangeOutsideRTH = UNSET_DOUBLE;
  double initMarginAfterOutsideRTH = UNSET_DOUBLE;
  double maintMarginAfterOutsideRTH = UNSET_DOUBLE;
  double equityWithLoanAfterOutsideRTH = UNSET_DOUBLE;
  double suggestedSize = UNSET_DOUBLE;
  std::string rejectReason;
  std::string warningText;
  std::string completedTime;
  std::string completedStatus;
};

// Which executions reqExecutions asks for; empty / zero fields do not filter.
// time as "yyyymmdd-hh:mm:ss" (UTC): executions at or after it.
struct ExecutionFilter {
  int clientId = 0;
  std::string acctCode;
  std::string time;
  std::string symbol;
  std::string secType;
  std::string exchange;
  std::string side;
};

// shares and price describe this one fill, while cumQty and avgPrice cover the order so far.
struct Execution {
  std::string execId;
  std::string time;
  std::string acctNumber;
  std::string exchange;
  std::string side;
  double shares = 0.0;
  double price = 0.0;
  long long permId = 0;
  long clientId = 0;
  long orderId = 0;
  int liquidation = 0;
  double cumQty = 0.0;
  double avgPrice = 0.0;
  std::string orderRef;
  std::string evRule;
  double evMultiplier = 0.0;
  std::string modelCode;
  int lastLiquidity = 0;
  bool pendingPriceRevision = false;
};

// Arrives apart from the fill it belongs to; match it to an Execution by execId.
struct CommissionReport {
  std::string execId;
  double commission = 0.0;
  std::string currency;
  double realizedPNL = 0.0;
  double yield = 0.0;
  int yieldRedemptionDate = 0;  // yyyymmdd
};

struct TickAttrib {
  bool canAutoExecute = false;
  bool pastLimit = false;
  bool preOpen = false;
};

}  // namespace quillon::tws
