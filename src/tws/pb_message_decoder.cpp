/*
 * Turns one protobuf report from the gateway into calls on an EWrapper, with the same records and
 * conventions as the text protocol. decode picks a case by message id, parses the payload,
 * converts it through the helpers and then makes the callback. Price and size ticks take a shorter
 * path that reads the wire format directly, while the other parsed reports go into message objects
 * kept between calls. Absent numbers mostly become sentinels or keep the record's default, so they
 * are not mistaken for a real zero. Values are checked before the callback, so a report found
 * undecodable reaches the wrapper not at all.
 */
#include "tws/pb_message_decoder.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include "tws/binary_frame.h"
#include "tws/frame_writer.h"
#include "tws/message_decoder.h"
#include "tws/proto/reports.pb.h"
#include "tws/tick_price_frame.h"

namespace quillon::tws {

namespace {

// Message ids of the reports handled here. They lie above the text protocol's range: OPEN_ORDER is
// 5 there and 205 here. An id without a case in decode is skipped, so a new report needs an entry
// here, a case, and usually a member in Messages.
enum ReportId {
  TICK_PRICE = 201,
  TICK_SIZE = 202,
  ORDER_STATUS = 203,
  ERR_MSG = 204,
  OPEN_ORDER = 205,
  ACCT_VALUE = 206,
  PORTFOLIO_VALUE = 207,
  ACCT_UPDATE_TIME = 208,
  NEXT_VALID_ID = 209,
  EXECUTION_DATA = 211,
  MANAGED_ACCTS = 215,
  CURRENT_TIME = 249,
  OPEN_ORDER_END = 253,
  ACCT_DOWNLOAD_END = 254,
  EXECUTION_DATA_END = 255,
  MARKET_DATA_TYPE = 258,
  COMMISSION_REPORT = 259,
  TICK_REQ_PARAMS = 281,
  PNL = 294,
};

constexpr long long UNSET_LONG = LLONG_MAX;
// Request id handed to callbacks when the report carries none.
constexpr long NO_REQUEST = -1;

// A number carried as decimal text ("2", "-1.5", "0.25"); absent or empty is UNSET_DOUBLE.
// False when the text is no number.
bool numberText(bool present, const std::string& text, double& out) {
  // Set first, so that absent, empty and malformed texts all leave the sentinel in `out`; only the
  // return value tells a malformed one apart.
  out = UNSET_DOUBLE;
  if (!present || text.empty()) return true;
  const char* end = text.data() + text.size();
  const char* begin = text.data();
  // std::from_chars takes a leading minus but not a plus, so "+1.5" is parsed from the 1.
  if (*begin == '+') ++begin;
  double value = 0.0;
  const auto [stop, ec] = std::from_chars(begin, end, value);
  // The whole text must be used up: "12x" parses as 12 but stops before the x, and is refused.
  if (ec != std::errc() || stop != end) return false;
  out = value;
  return true;
}

// A tick's size in its plain form ("1", "300"): a run of digits read without the general number
// parser, as the text protocol's tick path does; anything else goes to numberText.
bool sizeText(bool present, std::string_view text, double& out) {
  // At most 15 digits stay below 2^53, so the sum neither overflows 64 bits nor loses precision
  // when it becomes a double. Longer texts take the general parser.
  if (present && !text.empty() && text.size() <= 15) {
    std::uint64_t whole = 0;
    bool plain = true;
    for (char c : text) {
      if (c < '0' || c > '9') {
        plain = false;
        break;
      }
      // "300" builds up as 3, 30, 300. For "0.5" the loop stops at the point and numberText reads
      // the text again from its start.
      whole = whole * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (plain) {
      out = static_cast<double>(whole);
      return true;
    }
  }
  return numberText(present, std::string(text), out);
}

// The fields of a tickPrice (1 id, 2 type, 3 price, 4 size, 5 attribute bits) or a tickSize
// (1 id, 2 type, 3 size), read with the library's stream reader straight from the frame: the
// storm's hot path, without copying the size text into a message. Fields of another number or
// wire type are skipped as the generated parser skips them; a repeated field keeps its last value.
struct TickFields {
  // Protobuf gives no other sign of an absent field on this path: the flags separate an id of 0
  // that was sent from one that was not.
  bool hasId = false, hasType = false, hasPrice = false, hasSize = false, hasMask = false;
  int id = 0, type = 0, mask = 0;
  double price = 0.0;
  // Points into the payload, so it is valid only as long as the frame's bytes are.
  std::string_view size;
};

// Loops over tag and value pairs until the payload ends. Returns false on a truncated or malformed
// field; `t` may then be partly filled.
bool readTick(std::string_view payload, bool priceTick, TickFields& t) {
  using google::protobuf::internal::WireFormatLite;
  google::protobuf::io::CodedInputStream in(reinterpret_cast<const std::uint8_t*>(payload.data()),
                                            static_cast<int>(payload.size()));
  // Field 3 is the price in a price tick and the size in a size tick, so the branches below test
  // priceTick along with the field number.
  const int sizeField = priceTick ? 4 : 3;
  for (;;) {
    const std::uint32_t tag = in.ReadTag();
    // ReadTag returns 0 at the end of the input but also for a bad tag, so the position is checked
    // too: a zero tag with bytes still left makes the read fail.
    if (tag == 0)
      return in.ConsumedEntireMessage() || in.CurrentPosition() == static_cast<int>(payload.size());
    const int field = WireFormatLite::GetTagFieldNumber(tag);
    const auto wire = WireFormatLite::GetTagWireType(tag);
    std::uint64_t v = 0;
    if (wire == WireFormatLite::WIRETYPE_VARINT &&
        (field == 1 || field == 2 || (priceTick && field == 5))) {
      if (!in.ReadVarint64(&v)) return false;
      // Negative int32 values travel as ten-byte varints, sign-extended to 64 bits. Keeping the
      // low 32 bits restores them: a -1 arrives as all ones and becomes -1 again.
      const int value = static_cast<int>(static_cast<std::int32_t>(v));
      if (field == 1) {
        t.id = value;
        t.hasId = true;
      } else if (field == 2) {
        t.type = value;
        t.hasType = true;
      } else {
        t.mask = value;
        t.hasMask = true;
      }
    } else if (priceTick && field == 3 && wire == WireFormatLite::WIRETYPE_FIXED64) {
      if (!in.ReadLittleEndian64(&v)) return false;
      // The 64 bits are the double's own representation, so they are copied and not converted as
      // an integer.
      std::memcpy(&t.price, &v, sizeof v);
      t.hasPrice = true;
    } else if (field == sizeField && wire == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
      std::uint32_t length = 0;
      if (!in.ReadVarint32(&length)) return false;
      const int at = in.CurrentPosition();
      // The length comes from the wire and may be any 32-bit value. Comparing it with the bytes
      // left comes first, so that the cast to int and the substr below work on a length that fits
      // the payload.
      if (length > payload.size() - static_cast<std::size_t>(at) ||
          !in.Skip(static_cast<int>(length)))
        return false;
      t.size = payload.substr(static_cast<std::size_t>(at), length);
      t.hasSize = true;
    } else if (!WireFormatLite::SkipField(&in, tag)) {
      return false;
    }
  }
}

// The multiplier as the text protocol carries it: "2", "0.5".
std::string multiplierText(double value) {
  std::string out;
  appendDecimal(out, value);
  return out;
}

// A margin figure of the order state as text; "" when absent, as the text protocol leaves it.
std::string figureText(bool present, double value) {
  std::string out;
  // A figure that is present and zero still gives a text, so "" means only that the field was
  // absent.
  if (present) appendPythonFloat(out, value);
  return out;
}

// Collects the first reason a message does not decode.
struct Problem {
  // Empty means no problem so far; ok() and the end of decode rely on that, so each failure has to
  // leave a text here.
  std::string text;
  // Converts one numeric text and names the field if it is malformed. An absent or empty text
  // succeeds and gives UNSET_DOUBLE, so call it only where that may overwrite `out`.
  bool number(bool present, const std::string& value, double& out, const char* field) {
    if (numberText(present, value, out)) return true;
    if (text.empty()) text = std::string(field) + " is not a number: '" + value + "'";
    return false;
  }
  bool missing(const char* what) {
    if (text.empty()) text = std::string("no ") + what;
    return false;
  }
  bool ok() const { return text.empty(); }
};

// Getters of absent protobuf strings return "", so texts are copied without a check. Numbers are
// copied only when present, which keeps Contract's own defaults for the others.
Contract contractOf(const wire::Instrument& m) {
  Contract c;
  if (m.has_con_id()) c.conId = m.con_id();
  c.symbol = m.symbol();
  c.secType = m.sec_type();
  c.lastTradeDateOrContractMonth = m.expiry();
  if (m.has_strike()) c.strike = m.strike();
  c.right = m.right();
  // Contract holds the multiplier as text while the message has a number. The presence check keeps
  // an absent one from turning into the text of zero.
  if (m.has_multiplier()) c.multiplier = multiplierText(m.multiplier());
  c.exchange = m.exchange();
  c.primaryExchange = m.primary_exchange();
  c.currency = m.currency();
  c.localSymbol = m.local_symbol();
  c.tradingClass = m.trading_class();
  c.secIdType = m.sec_id_type();
  c.secId = m.sec_id();
  c.description = m.description();
  c.issuerId = m.issuer_id();
  c.includeExpired = m.include_expired();
  c.comboLegsDescrip = m.combo_legs_description();
  return c;
}

// Builds the record matching the trigger's kind, and each kind uses only its own fields of the
// shared message. Null comes back only for an unknown kind, always with a text in `problem`.
std::shared_ptr<OrderCondition> conditionOf(const wire::OrderTrigger& m, Problem& problem) {
  std::shared_ptr<OrderCondition> cond;
  // A missing direction counts as "more than".
  const bool above = m.has_above() ? m.above() : true;
  switch (m.kind()) {
    case static_cast<int>(OrderConditionType::Time): {
      auto t = std::make_shared<TimeCondition>();
      t->isMore = above;
      t->time = m.time();
      cond = t;
      break;
    }
    case static_cast<int>(OrderConditionType::Price): {
      auto p = std::make_shared<PriceCondition>();
      p->isMore = above;
      p->price = m.price();
      p->conId = m.con_id();
      p->exchange = m.exchange();
      p->triggerMethod = m.trigger_method();
      cond = p;
      break;
    }
    case static_cast<int>(OrderConditionType::Margin): {
      auto c = std::make_shared<MarginCondition>();
      c->isMore = above;
      c->percent = m.percent();
      cond = c;
      break;
    }
    case static_cast<int>(OrderConditionType::Execution): {
      auto e = std::make_shared<ExecutionCondition>();
      e->secType = m.sec_type();
      e->exchange = m.exchange();
      e->symbol = m.symbol();
      cond = e;
      break;
    }
    case static_cast<int>(OrderConditionType::Volume): {
      auto v = std::make_shared<VolumeCondition>();
      v->isMore = above;
      v->volume = m.volume();
      v->conId = m.con_id();
      v->exchange = m.exchange();
      cond = v;
      break;
    }
    case static_cast<int>(OrderConditionType::PercentChange): {
      auto p = std::make_shared<PercentChangeCondition>();
      p->isMore = above;
      // Only this number has a presence check: the record's default stays when it is absent, while
      // the other numbers fall back to protobuf's zero.
      if (m.has_change_percent()) p->changePercent = m.change_percent();
      p->conId = m.con_id();
      p->exchange = m.exchange();
      cond = p;
      break;
    }
    default:
      if (problem.ok()) problem.text = "unknown order condition type " + std::to_string(m.kind());
      return nullptr;
  }
  // Only a flag that is present and false gives "o"; an absent flag joins with "a", the same as
  // true.
  cond->conjunction = m.has_and_next() && !m.and_next() ? "o" : "a";
  return cond;
}

// Copies the ticket over a default Order. Numbers with a presence check keep the Order default
// when absent; texts become "" and unchecked flags false. Whenever it returns false, `problem` has
// a text.
bool orderOf(const wire::OrderTicket& m, Order& o, Problem& problem) {
  if (m.has_order_id()) o.orderId = m.order_id();
  if (m.has_client_id()) o.clientId = m.client_id();
  if (m.has_perm_id()) o.permId = m.perm_id();
  if (m.has_parent_id()) o.parentId = m.parent_id();
  o.action = m.action();
  // Checked for presence first because number would write UNSET_DOUBLE for an absent quantity and
  // so replace the Order's own default.
  if (m.has_quantity() &&
      !problem.number(true, m.quantity(), o.totalQuantity, "the order's total quantity")) {
    return false;
  }
  o.orderType = m.order_type();
  if (m.has_limit_price()) o.lmtPrice = m.limit_price();
  if (m.has_aux_price()) o.auxPrice = m.aux_price();
  o.tif = m.time_in_force();
  o.account = m.account();
  o.outsideRth = m.outside_rth();
  o.ocaGroup = m.oca_group();
  if (m.has_oca_type()) o.ocaType = m.oca_type();
  if (m.has_display_size()) o.displaySize = m.display_size();
  if (m.has_trigger_method()) o.triggerMethod = m.trigger_method();
  if (m.has_transmit()) o.transmit = m.transmit();
  if (m.has_origin()) o.origin = m.origin();
  if (m.has_short_sale_slot()) o.shortSaleSlot = m.short_sale_slot();
  if (m.has_exempt_code()) o.exemptCode = m.exempt_code();
  if (m.has_discretionary_amount()) o.discretionaryAmt = m.discretionary_amount();
  for (const wire::OrderTrigger& t : m.triggers()) {
    std::shared_ptr<OrderCondition> cond = conditionOf(t, problem);
    // One unknown trigger rejects the whole order, since an order shown without one of its
    // conditions would be misleading.
    if (!cond) return false;
    o.conditions.push_back(std::move(cond));
  }
  // Both flags are taken even when there are no triggers; absent ones read as false.
  o.conditionsCancelOrder = m.triggers_cancel_order();
  o.conditionsIgnoreRth = m.triggers_outside_rth();
  // The getter of an absent submessage returns an empty default instance, so no presence check is
  // needed and the three texts become "".
  o.softDollarTier.name = m.dollar_tier().name();
  o.softDollarTier.value = m.dollar_tier().value();
  o.softDollarTier.displayName = m.dollar_tier().display_name();
  if (m.has_parent_perm_id()) o.parentPermId = m.parent_perm_id();
  return true;
}

// The nine margin figures are numbers in the message but texts in OrderState, so they pass through
// figureText; the fees stay numbers and keep the record's defaults when absent.
OrderState stateOf(const wire::OrderStanding& m) {
  OrderState s;
  s.status = m.status();
  s.initMarginBefore = figureText(m.has_init_margin_before(), m.init_margin_before());
  s.maintMarginBefore = figureText(m.has_maint_margin_before(), m.maint_margin_before());
  s.equityWithLoanBefore = figureText(m.has_equity_with_loan_before(), m.equity_with_loan_before());
  s.initMarginChange = figureText(m.has_init_margin_change(), m.init_margin_change());
  s.maintMarginChange = figureText(m.has_maint_margin_change(), m.maint_margin_change());
  s.equityWithLoanChange = figureText(m.has_equity_with_loan_change(), m.equity_with_loan_change());
  s.initMarginAfter = figureText(m.has_init_margin_after(), m.init_margin_after());
  s.maintMarginAfter = figureText(m.has_maint_margin_after(), m.maint_margin_after());
  s.equityWithLoanAfter = figureText(m.has_equity_with_loan_after(), m.equity_with_loan_after());
  if (m.has_fees()) s.commission = m.fees();
  if (m.has_min_fees()) s.minCommission = m.min_fees();
  if (m.has_max_fees()) s.maxCommission = m.max_fees();
  s.commissionCurrency = m.fees_currency();
  s.marginCurrency = m.margin_currency();
  s.rejectReason = m.reject_reason();
  s.warningText = m.warning_text();
  s.completedTime = m.completed_time();
  s.completedStatus = m.completed_status();
  return s;
}

// Returns false only for malformed share counts. Absent shares, cumulative quantity and prices
// become UNSET_DOUBLE, unlike the order's quantity, while the unchecked ids and numbers become
// zero.
bool executionOf(const wire::Fill& m, Execution& e, Problem& problem) {
  e.orderId = m.order_id();
  e.execId = m.exec_id();
  e.time = m.time();
  e.acctNumber = m.account();
  e.exchange = m.exchange();
  e.side = m.side();
  if (!problem.number(m.has_shares(), m.shares(), e.shares, "shares")) return false;
  e.price = m.has_price() ? m.price() : UNSET_DOUBLE;
  e.permId = m.perm_id();
  e.clientId = m.client_id();
  // The record holds a number here, so the value is reduced to 1 or 0.
  e.liquidation = m.liquidation() ? 1 : 0;
  if (!problem.number(m.has_cumulative(), m.cumulative(), e.cumQty, "cumQty")) return false;
  e.avgPrice = m.has_average_price() ? m.average_price() : UNSET_DOUBLE;
  e.orderRef = m.order_ref();
  e.evRule = m.ev_rule();
  e.evMultiplier = m.ev_multiplier();
  e.modelCode = m.model_code();
  e.lastLiquidity = m.last_liquidity();
  e.pendingPriceRevision = m.price_revision_pending();
  return true;
}

// A protobuf getter returns 0 for an absent number, which would look like a real price or profit
// of zero. Passing the presence flag along keeps the two apart.
double orUnset(bool present, double value) {
  return present ? value : UNSET_DOUBLE;
}

int orUnsetInt(bool present, int value) {
  return present ? value : UNSET_INTEGER;
}

long orNoRequest(bool present, int value) {
  return present ? value : NO_REQUEST;
}

}  // namespace

// One reused message per report the bridge reads.
struct PbMessageDecoder::Messages {
  // Parsing clears a message first, so nothing from the previous report remains, while protobuf
  // can reuse its memory. Callbacks receive texts straight from these members, so decode must not
  // run again on the same decoder, from a callback or another thread, while those texts are in
  // use.
  wire::OrderProgress orderStatus;
  wire::GatewayNotice error;
  wire::OrderListing openOrder;
  wire::AccountFigure accountValue;
  wire::PositionLine portfolio;
  wire::AccountStamp accountTime;
  wire::NextOrderId nextValidId;
  wire::FillReport execution;
  wire::AccountList accounts;
  wire::ServerClock currentTime;
  wire::AccountDone accountEnd;
  wire::FillsDone executionEnd;
  wire::QuoteKindNow marketDataType;
  wire::FeeReport commission;
  wire::QuoteParams tickParams;
  wire::PnlFigures pnl;
};

// Constructor and destructor are defined here, below Messages, because unique_ptr needs the
// complete type to create and delete it.
PbMessageDecoder::PbMessageDecoder() : _messages(std::make_unique<Messages>()) {}
PbMessageDecoder::~PbMessageDecoder() = default;

// Each case breaks out on failure, and the code after the switch turns `parsed` and `problem` into
// the result. Only an unknown id returns from inside. On success r.status keeps its default.
DecodeResult PbMessageDecoder::decode(int id, std::string_view payload, EWrapper& w) {
  DecodeResult r;
  r.messageId = id;
  Messages& m = *_messages;
  Problem problem;
  bool parsed = true;
  // Records the outcome in `parsed` as well as returning it, so a case can simply break and have
  // the failure reported after the switch.
  const auto parse = [&](google::protobuf::MessageLite& message) {
    parsed = message.ParseFromArray(payload.data(), static_cast<int>(payload.size()));
    return parsed;
  };
  switch (id) {
    case TICK_PRICE: {
      TickFields t;
      // The tick path does not use parse, so it sets `parsed` itself to get the same report on
      // failure.
      if (!(parsed = readTick(payload, true, t))) break;
      double size = UNSET_DOUBLE;
      // Converted before the first callback, so that a bad size holds back the price too and the
      // wrapper never sees half a tick.
      if (!sizeText(t.hasSize, t.size, size)) {
        problem.text = "size is not a number: '" + std::string(t.size) + "'";
        break;
      }
      const long reqId = t.hasId ? t.id : NO_REQUEST;
      const int tickType = orUnsetInt(t.hasType, t.type);
      const int mask = t.hasMask ? t.mask : 0;
      TickAttrib attrib;
      // Each bit is one flag: a mask of 5 is 1 + 4, so canAutoExecute and preOpen are set and
      // pastLimit is not. An absent mask counts as 0 and clears all three.
      attrib.canAutoExecute = (mask & 1) != 0;
      attrib.pastLimit = (mask & 2) != 0;
      attrib.preOpen = (mask & 4) != 0;
      w.tickPrice(reqId, tickType, orUnset(t.hasPrice, t.price), attrib);
      // One price tick can give two callbacks, price first and then the size under its own tick
      // type. A negative type means there is none to send; 0 is a valid type, hence the comparison
      // with >=.
      if (const int sizeTick = sizeTickFor(tickType); sizeTick >= 0) {
        w.tickSize(reqId, sizeTick, size);
      }
      break;
    }
    case TICK_SIZE: {
      TickFields t;
      if (!(parsed = readTick(payload, false, t))) break;
      double size = UNSET_DOUBLE;
      if (!sizeText(t.hasSize, t.size, size)) {
        problem.text = "size is not a number: '" + std::string(t.size) + "'";
        break;
      }
      w.tickSize(t.hasId ? t.id : NO_REQUEST, orUnsetInt(t.hasType, t.type), size);
      break;
    }
    case ORDER_STATUS: {
      const wire::OrderProgress& s = m.orderStatus;
      // `s` was bound before the parse but refers to the same object, so the reads below see the
      // new contents.
      if (!parse(m.orderStatus)) break;
      double filled = UNSET_DOUBLE, remaining = UNSET_DOUBLE;
      if (!problem.number(s.has_filled(), s.filled(), filled, "filled")) break;
      if (!problem.number(s.has_remaining(), s.remaining(), remaining, "remaining")) break;
      w.orderStatus(orUnsetInt(s.has_order_id(), s.order_id()), s.status(), filled, remaining,
                    orUnset(s.has_average_fill_price(), s.average_fill_price()),
                    s.has_perm_id() ? s.perm_id() : UNSET_LONG,
                    orUnsetInt(s.has_parent_id(), s.parent_id()),
                    orUnset(s.has_last_fill_price(), s.last_fill_price()),
                    orUnsetInt(s.has_client_id(), s.client_id()), s.why_held(),
                    orUnset(s.has_market_cap_price(), s.market_cap_price()));
      break;
    }
    case ERR_MSG: {
      const wire::GatewayNotice& e = m.error;
      if (!parse(m.error)) break;
      // A notice without an id belongs to no request and is passed on with -1.
      w.error(orNoRequest(e.has_id(), e.id()), e.code(), e.text(), e.reject_json());
      break;
    }
    case OPEN_ORDER: {
      const wire::OrderListing& o = m.openOrder;
      if (!parse(m.openOrder)) break;
      // The three parts are checked explicitly because the getter of an absent submessage returns
      // an empty one, which would reach the wrapper as a blank contract, order or state.
      if (!o.has_instrument()) {
        problem.missing("contract");
        break;
      }
      if (!o.has_ticket()) {
        problem.missing("order");
        break;
      }
      if (!o.has_standing()) {
        problem.missing("order state");
        break;
      }
      Order order;
      if (!orderOf(o.ticket(), order, problem)) break;
      const long orderId = o.order_id();
      // The listing's id replaces the one from the ticket. When the listing has none, the order
      // keeps the ticket's id while the callback's own id argument is 0.
      if (o.has_order_id()) order.orderId = orderId;
      w.openOrder(orderId, contractOf(o.instrument()), order, stateOf(o.standing()));
      break;
    }
    case ACCT_VALUE: {
      const wire::AccountFigure& a = m.accountValue;
      if (!parse(m.accountValue)) break;
      w.updateAccountValue(a.key(), a.value(), a.currency(), a.account());
      break;
    }
    case PORTFOLIO_VALUE: {
      const wire::PositionLine& p = m.portfolio;
      if (!parse(m.portfolio)) break;
      if (!p.has_instrument()) {
        problem.missing("contract");
        break;
      }
      double position = UNSET_DOUBLE;
      // The position is text and can be malformed, so it is checked before the callback; the
      // prices and values are already doubles and need only their presence flags.
      if (!problem.number(p.has_position(), p.position(), position, "position")) break;
      w.updatePortfolio(contractOf(p.instrument()), position,
                        orUnset(p.has_market_price(), p.market_price()),
                        orUnset(p.has_market_value(), p.market_value()),
                        orUnset(p.has_average_cost(), p.average_cost()),
                        orUnset(p.has_unrealized_pnl(), p.unrealized_pnl()),
                        orUnset(p.has_realized_pnl(), p.realized_pnl()), p.account());
      break;
    }
    case ACCT_UPDATE_TIME:
      if (!parse(m.accountTime)) break;
      w.updateAccountTime(m.accountTime.time());
      break;
    case NEXT_VALID_ID:
      if (!parse(m.nextValidId)) break;
      // The getter would return 0 for a missing id, and the client would take that for a usable
      // order number.
      if (!m.nextValidId.has_order_id()) {
        problem.missing("order id");
        break;
      }
      w.nextValidId(m.nextValidId.order_id());
      break;
    case EXECUTION_DATA: {
      const wire::FillReport& x = m.execution;
      if (!parse(m.execution)) break;
      if (!x.has_instrument()) {
        problem.missing("contract");
        break;
      }
      if (!x.has_fill()) {
        problem.missing("execution");
        break;
      }
      Execution e;
      if (!executionOf(x.fill(), e, problem)) break;
      w.execDetails(orNoRequest(x.has_request_id(), x.request_id()), contractOf(x.instrument()), e);
      break;
    }
    case MANAGED_ACCTS:
      if (!parse(m.accounts)) break;
      w.managedAccounts(m.accounts.accounts());
      break;
    case CURRENT_TIME:
      if (!parse(m.currentTime)) break;
      w.currentTime(static_cast<long>(m.currentTime.seconds()));
      break;
    case OPEN_ORDER_END:
      // This report has nothing to pass on, so its payload is not looked at and cannot make it
      // fail.
      w.openOrderEnd();
      break;
    case ACCT_DOWNLOAD_END:
      if (!parse(m.accountEnd)) break;
      w.accountDownloadEnd(m.accountEnd.account());
      break;
    case EXECUTION_DATA_END:
      if (!parse(m.executionEnd)) break;
      w.execDetailsEnd(orNoRequest(m.executionEnd.has_request_id(), m.executionEnd.request_id()));
      break;
    case MARKET_DATA_TYPE: {
      const wire::QuoteKindNow& t = m.marketDataType;
      if (!parse(m.marketDataType)) break;
      w.marketDataType(orNoRequest(t.has_request_id(), t.request_id()),
                       orUnsetInt(t.has_kind(), t.kind()));
      break;
    }
    case COMMISSION_REPORT: {
      const wire::FeeReport& f = m.commission;
      if (!parse(m.commission)) break;
      CommissionReport report;
      report.execId = f.exec_id();
      // Commission and realized profit get the sentinel when absent; an absent yield stays at
      // zero.
      report.commission = orUnset(f.has_fees(), f.fees());
      report.currency = f.currency();
      report.realizedPNL = orUnset(f.has_realized_pnl(), f.realized_pnl());
      report.yield = f.yield();
      // An empty text leaves the record's default. Otherwise all of it must be numeric: "12-3"
      // parses as 12, stops at the dash and makes the report undecodable.
      if (!f.yield_redemption_date().empty()) {
        const std::string& date = f.yield_redemption_date();
        const auto [end, ec] =
            std::from_chars(date.data(), date.data() + date.size(), report.yieldRedemptionDate);
        if (ec != std::errc() || end != date.data() + date.size()) {
          problem.text = "yieldRedemptionDate is not a number: '" + date + "'";
          break;
        }
      }
      w.commissionReport(report);
      break;
    }
    case TICK_REQ_PARAMS: {
      const wire::QuoteParams& t = m.tickParams;
      if (!parse(m.tickParams)) break;
      double minTick = UNSET_DOUBLE;
      // The smallest price step comes as text, so an absent one becomes UNSET_DOUBLE and a
      // malformed one stops the report.
      if (!problem.number(t.has_min_tick(), t.min_tick(), minTick, "minTick")) break;
      w.tickReqParams(orNoRequest(t.has_ticker_id(), t.ticker_id()), minTick, t.bbo_exchange(),
                      orUnsetInt(t.has_snapshot_permissions(), t.snapshot_permissions()));
      break;
    }
    case PNL: {
      const wire::PnlFigures& p = m.pnl;
      if (!parse(m.pnl)) break;
      // Each of the three figures can be missing on its own and then goes out as UNSET_DOUBLE,
      // while a figure of 0 that was sent stays 0.
      w.pnl(orNoRequest(p.has_request_id(), p.request_id()), orUnset(p.has_daily(), p.daily()),
            orUnset(p.has_unrealized(), p.unrealized()), orUnset(p.has_realized(), p.realized()));
      break;
    }
    default:
      // An unknown id is not an error: no callback is made and the payload stays unread.
      r.status = DecodeStatus::Skipped;
      return r;
  }
  // Comes before the problem check, so that a parse failure, which leaves no text of its own, is
  // also reported as undecodable.
  if (!parsed) problem.text = "the protobuf payload does not parse";
  if (!problem.ok()) {
    r.status = DecodeStatus::Undecodable;
    // messageName is given the text protocol's number, so the offset of the protobuf ids is taken
    // off first; the printed id is the one received.
    r.problem =
        "id " + std::to_string(id) + " (" + messageName(id - LAST_TEXT_ID) + "), " + problem.text;
  }
  return r;
}

}  // namespace quillon::tws
