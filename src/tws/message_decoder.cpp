/*
 * Maps a message id to a decoder that reads its fields into locals, checks the cursor once and
 * then calls the wrapper. decodeMessage() reads the id from the payload, while decodeTextMessage()
 * is given it; both go on to decodeFields(), which turns a decoder's false into an Undecodable
 * result with a text. Plain tickPrice frames take a shortcut past the cursor but share the
 * delivery step. Nothing is kept between messages, so the server version is passed in on each
 * call.
 */
#include "tws/message_decoder.h"

#include "tws/contract_details.h"
#include "tws/field_cursor.h"
#include "tws/order_decoder.h"
#include "tws/server_versions.h"
#include "tws/text_escape.h"
#include "tws/tick_price_frame.h"

namespace quillon::tws {

namespace {

// A new id takes effect only with a case in decodeFields(); without one its messages count as
// Skipped.
enum MessageId {
  TICK_PRICE = 1,
  TICK_SIZE = 2,
  ORDER_STATUS = 3,
  ERR_MSG = 4,
  OPEN_ORDER = 5,
  ACCT_VALUE = 6,
  PORTFOLIO_VALUE = 7,
  ACCT_UPDATE_TIME = 8,
  NEXT_VALID_ID = 9,
  CONTRACT_DATA = 10,
  EXECUTION_DATA = 11,
  MANAGED_ACCTS = 15,
  CURRENT_TIME = 49,
  CONTRACT_DATA_END = 52,
  OPEN_ORDER_END = 53,
  ACCT_DOWNLOAD_END = 54,
  EXECUTION_DATA_END = 55,
  MARKET_DATA_TYPE = 58,
  COMMISSION_REPORT = 59,
  TICK_REQ_PARAMS = 81,
  PNL = 94,
};

// Each decoder returns false when the cursor failed or `problem` was set.
using Wrapper = EWrapper;

// Shared by the shortcut and the cursor path, so both raise the same callbacks in the same order,
// price before size. An attrMask of 5 sets canAutoExecute and preOpen.
void deliverTickPrice(const TickPriceFields& t, Wrapper& w) {
  TickAttrib attrib;
  attrib.canAutoExecute = (t.attrMask & 1) != 0;
  attrib.pastLimit = (t.attrMask & 2) != 0;
  attrib.preOpen = (t.attrMask & 4) != 0;
  w.tickPrice(t.reqId, t.tickType, t.price, attrib);
  int sizeTick = sizeTickFor(t.tickType);
  // The test is >= 0 because 0 is a real size tick, the one that goes with tick type 1; a negative
  // result means that the price has no size tick.
  if (t.version >= 2 && sizeTick >= 0) w.tickSize(t.reqId, sizeTick, t.size);
}

bool tickPrice(FieldCursor& in, Wrapper& w, std::string&) {
  TickPriceFields t;
  t.version = in.readInt();
  t.reqId = in.readInt();
  t.tickType = in.readInt();
  t.price = in.readDouble();
  // Version 1 carries no size. The field then stays unset, and deliverTickPrice() raises no
  // tickSize for it.
  t.size = UNSET_DOUBLE;
  if (t.version >= 2) t.size = in.readDecimal();
  if (t.version >= 3) t.attrMask = in.readInt();
  if (in.failed()) return false;
  deliverTickPrice(t, w);
  return true;
}

bool tickSize(FieldCursor& in, Wrapper& w, std::string&) {
  // The version field is dropped unread. If it is missing, the cursor remembers that, and the
  // failed() check below still catches it.
  in.skip();
  long reqId = in.readInt();
  int tickType = in.readInt();
  double size = in.readDecimal();
  if (in.failed()) return false;
  w.tickSize(reqId, tickType, size);
  return true;
}

// This message has no version field, so reading starts at the order id; a skip() here would shift
// every later field by one. An empty filled or remaining arrives as UNSET_DOUBLE, an empty price
// as 0.
bool orderStatus(FieldCursor& in, Wrapper& w, std::string&) {
  long orderId = in.readInt();
  std::string status = in.str();
  double filled = in.readDecimal();
  double remaining = in.readDecimal();
  double avgFillPrice = in.readDouble();
  long long permId = in.readLong();
  long parentId = in.readInt();
  double lastFillPrice = in.readDouble();
  int clientId = in.readInt();
  std::string whyHeld = in.str();
  double mktCapPrice = in.readDouble();
  if (in.failed()) return false;
  w.orderStatus(orderId, status, filled, remaining, avgFillPrice, permId, parentId, lastFillPrice,
                clientId, whyHeld, mktCapPrice);
  return true;
}

bool errorMessage(FieldCursor& in, int sv, Wrapper& w, std::string&) {
  // Version 2 up to 193; from 194 no version field, and the error time (ms) follows the JSON.
  if (sv < SV_ERROR_WITHOUT_VERSION) in.skip();
  // From here on the layout is the same for both forms. The error time that newer servers append
  // is left unread, as no decoder here demands that the cursor be at its end.
  long reqId = in.readInt();
  int code = in.readInt();
  std::string text = unescapeUnicode(in.view());
  std::string json = unescapeUnicode(in.view());
  if (in.failed()) return false;
  w.error(reqId, code, text, json);
  return true;
}

bool openOrder(FieldCursor& in, int sv, Wrapper& w, std::string& problem) {
  OpenOrderMessage m;
  // decodeOpenOrder() can also refuse a message through `problem`, for faults that the cursor does
  // not see. The other decoders in this group leave that parameter unnamed and fail only through
  // the cursor.
  if (!decodeOpenOrder(in, sv, m, problem)) return false;
  w.openOrder(m.orderId, m.contract, m.order, m.orderState);
  return true;
}

bool accountValue(FieldCursor& in, Wrapper& w, std::string&) {
  in.skip();
  std::string key = unescapeUnicode(in.view());
  std::string value = unescapeUnicode(in.view());
  std::string currency = in.str();
  std::string account = in.str();
  if (in.failed()) return false;
  w.updateAccountValue(key, value, currency, account);
  return true;
}

// The version decides which fields are present, and several optional ones sit in the middle, so a
// wrong threshold would shift everything after it. At version 7, for example, conId, multiplier
// and localSymbol are read but tradingClass is not, and position follows localSymbol directly. If
// the version itself cannot be read it becomes 0, which closes every gate, and the failed() check
// rejects the message.
bool portfolioValue(FieldCursor& in, Wrapper& w, std::string&) {
  int version = in.readInt();
  Contract c;
  if (version >= 6) c.conId = in.readInt();
  c.symbol = in.str();
  c.secType = in.str();
  c.lastTradeDateOrContractMonth = in.str();
  c.strike = in.readDouble();
  c.right = in.str();
  if (version >= 7) {
    c.multiplier = in.str();
    c.primaryExchange = in.str();
  }
  c.currency = in.str();
  if (version >= 2) c.localSymbol = in.str();
  if (version >= 8) c.tradingClass = in.str();
  double position = in.readDecimal();
  double marketPrice = in.readDouble();
  double marketValue = in.readDouble();
  // Messages below version 3 do not carry these three, and the callback then gets 0.0, not an
  // unset value.
  double averageCost = 0.0, unrealized = 0.0, realized = 0.0;
  if (version >= 3) {
    averageCost = in.readDouble();
    unrealized = in.readDouble();
    realized = in.readDouble();
  }
  std::string account;
  if (version >= 4) account = in.str();
  if (in.failed()) return false;
  w.updatePortfolio(c, position, marketPrice, marketValue, averageCost, unrealized, realized,
                    account);
  return true;
}

bool executionData(FieldCursor& in, int sv, Wrapper& w, std::string&) {
  long reqId = in.readInt();
  Execution e;
  e.orderId = in.readInt();
  Contract c;
  // The contract's fields lie between the order id and the execution id, so this call must stay
  // between those two reads.
  readContract(in, c);
  e.execId = in.str();
  e.time = in.str();
  e.acctNumber = in.str();
  e.exchange = in.str();
  e.side = in.str();
  e.shares = in.readDecimal();
  e.price = in.readDouble();
  e.permId = in.readLong();
  e.clientId = in.readInt();
  e.liquidation = in.readInt();
  e.cumQty = in.readDecimal();
  e.avgPrice = in.readDouble();
  e.orderRef = in.str();
  e.evRule = in.str();
  e.evMultiplier = in.readDouble();
  e.modelCode = in.str();
  e.lastLiquidity = in.readInt();
  // Older servers do not send this field. Reading it regardless would run past the end of the
  // message and make a good execution undecodable.
  if (sv >= SV_PENDING_PRICE_REVISION) e.pendingPriceRevision = in.readBool();
  if (in.failed()) return false;
  w.execDetails(reqId, c, e);
  return true;
}

bool commissionReport(FieldCursor& in, Wrapper& w, std::string&) {
  in.skip();
  CommissionReport r;
  r.execId = in.str();
  r.commission = in.readDouble();
  r.currency = in.str();
  // readDouble() turns an empty field into 0, but the text 1.7976931348623157E308 comes through as
  // UNSET_DOUBLE. A receiver of realizedPNL or yield must therefore be ready for both.
  r.realizedPNL = in.readDouble();
  r.yield = in.readDouble();
  r.yieldRedemptionDate = in.readInt();
  if (in.failed()) return false;
  w.commissionReport(r);
  return true;
}

// Like PNL below, this message has no version field, so the first read is already the request id.
bool tickReqParams(FieldCursor& in, Wrapper& w, std::string&) {
  long reqId = in.readInt();
  double minTick = in.readDouble();
  std::string bbo = in.str();
  int permissions = in.readInt();
  if (in.failed()) return false;
  w.tickReqParams(reqId, minTick, bbo, permissions);
  return true;
}

bool pnl(FieldCursor& in, Wrapper& w, std::string&) {
  long reqId = in.readInt();
  double daily = in.readDouble();
  double unrealized = in.readDouble();
  double realized = in.readDouble();
  if (in.failed()) return false;
  w.pnl(reqId, daily, unrealized, realized);
  return true;
}

// Messages of the form: version, then one text / one number.
bool versionAndText(FieldCursor& in, int id, Wrapper& w, std::string&) {
  in.skip();
  // The account list and the account time come \uXXXX-escaped like error texts; the account of
  // ACCT_DOWNLOAD_END does not.
  std::string text = id == ACCT_DOWNLOAD_END ? in.str() : unescapeUnicode(in.view());
  // One check serves all three ids. Exactly one of the tests below then holds, since
  // decodeFields() sends no other id here.
  if (in.failed()) return false;
  if (id == MANAGED_ACCTS) w.managedAccounts(text);
  if (id == ACCT_UPDATE_TIME) w.updateAccountTime(text);
  if (id == ACCT_DOWNLOAD_END) w.accountDownloadEnd(text);
  return true;
}

// Each case makes its own failed() check between its last read and its callback, because the cases
// read different fields.
bool versionAndNumbers(FieldCursor& in, int id, Wrapper& w, std::string&) {
  in.skip();
  switch (id) {
    case NEXT_VALID_ID: {
      long orderId = in.readInt();
      if (in.failed()) return false;
      w.nextValidId(orderId);
      return true;
    }
    case CURRENT_TIME: {
      long long t = in.readLong();
      if (in.failed()) return false;
      w.currentTime(static_cast<long>(t));
      return true;
    }
    case OPEN_ORDER_END:
      // No field is read after the version, but the check is still needed: it catches a message
      // that ends before its version field.
      if (in.failed()) return false;
      w.openOrderEnd();
      return true;
    case EXECUTION_DATA_END: {
      long reqId = in.readInt();
      if (in.failed()) return false;
      w.execDetailsEnd(reqId);
      return true;
    }
    case CONTRACT_DATA_END: {
      long reqId = in.readInt();
      if (in.failed()) return false;
      w.contractDetailsEnd(reqId);
      return true;
    }
    case MARKET_DATA_TYPE: {
      long reqId = in.readInt();
      int type = in.readInt();
      if (in.failed()) return false;
      w.marketDataType(reqId, type);
      return true;
    }
    // Not reached with the ids that decodeFields() passes. An id added there but not here would
    // count as Dispatched without any callback.
    default:
      return true;
  }
}

// Decodes the fields after the id of message `id`; `r` holds the id.
void decodeFields(FieldCursor& in, int sv, EWrapper& w, DecodeResult& r) {
  std::string problem;
  // `r` arrives as Dispatched and is changed only on a skip or a failure, so a successful decoder
  // has nothing to report.
  bool ok = true;
  switch (r.messageId) {
    case TICK_PRICE:
      ok = tickPrice(in, w, problem);
      break;
    case TICK_SIZE:
      ok = tickSize(in, w, problem);
      break;
    case ORDER_STATUS:
      ok = orderStatus(in, w, problem);
      break;
    case ERR_MSG:
      ok = errorMessage(in, sv, w, problem);
      break;
    case OPEN_ORDER:
      ok = openOrder(in, sv, w, problem);
      break;
    case ACCT_VALUE:
      ok = accountValue(in, w, problem);
      break;
    case PORTFOLIO_VALUE:
      ok = portfolioValue(in, w, problem);
      break;
    case EXECUTION_DATA:
      ok = executionData(in, sv, w, problem);
      break;
    case COMMISSION_REPORT:
      ok = commissionReport(in, w, problem);
      break;
    case TICK_REQ_PARAMS:
      ok = tickReqParams(in, w, problem);
      break;
    case PNL:
      ok = pnl(in, w, problem);
      break;
    case CONTRACT_DATA: {
      long reqId = 0;
      ContractSessionDetails details;
      ok = decodeContractData(in, sv, reqId, details);
      // The callback is made here because decodeContractData() only fills the details and does not
      // know the wrapper.
      if (ok) w.contractDetails(reqId, details);
      break;
    }
    case MANAGED_ACCTS:
    case ACCT_UPDATE_TIME:
    case ACCT_DOWNLOAD_END:
      ok = versionAndText(in, r.messageId, w, problem);
      break;
    case NEXT_VALID_ID:
    case CURRENT_TIME:
    case OPEN_ORDER_END:
    case EXECUTION_DATA_END:
    case CONTRACT_DATA_END:
    case MARKET_DATA_TYPE:
      ok = versionAndNumbers(in, r.messageId, w, problem);
      break;
    default:
      r.status = DecodeStatus::Skipped;
      return;
  }
  // The cursor's own text comes first because it names the field. `problem` is used when the
  // fields could be read but the decoder refused what they held.
  if (!ok) {
    r.status = DecodeStatus::Undecodable;
    r.problem = "id " + std::to_string(r.messageId) + " (" + messageName(r.messageId) + "), " +
                (in.failed() ? in.problem() : problem);
  }
}

}  // namespace

// Returns string literals and never null, so the result can be joined into a problem text for any
// id and stays valid afterwards.
const char* messageName(int id) {
  switch (id) {
    case TICK_PRICE:
      return "TICK_PRICE";
    case TICK_SIZE:
      return "TICK_SIZE";
    case ORDER_STATUS:
      return "ORDER_STATUS";
    case ERR_MSG:
      return "ERR_MSG";
    case OPEN_ORDER:
      return "OPEN_ORDER";
    case ACCT_VALUE:
      return "ACCT_VALUE";
    case PORTFOLIO_VALUE:
      return "PORTFOLIO_VALUE";
    case ACCT_UPDATE_TIME:
      return "ACCT_UPDATE_TIME";
    case NEXT_VALID_ID:
      return "NEXT_VALID_ID";
    case EXECUTION_DATA:
      return "EXECUTION_DATA";
    case MANAGED_ACCTS:
      return "MANAGED_ACCTS";
    case CURRENT_TIME:
      return "CURRENT_TIME";
    case OPEN_ORDER_END:
      return "OPEN_ORDER_END";
    case ACCT_DOWNLOAD_END:
      return "ACCT_DOWNLOAD_END";
    case EXECUTION_DATA_END:
      return "EXECUTION_DATA_END";
    case MARKET_DATA_TYPE:
      return "MARKET_DATA_TYPE";
    case COMMISSION_REPORT:
      return "COMMISSION_REPORT";
    case TICK_REQ_PARAMS:
      return "TICK_REQ_PARAMS";
    case PNL:
      return "PNL";
    case CONTRACT_DATA:
      return "CONTRACT_DATA";
    default:
      return "message";
  }
}

// The shortcut's prefix includes the NUL because "1" alone would also match ids such as 10, 11 and
// 15. Its length is given explicitly since a string_view made from the bare literal would stop at
// that NUL. A payload that readPlainTickPrice() turns down goes to the cursor.
DecodeResult decodeMessage(std::string_view payload, int sv, EWrapper& w) {
  DecodeResult r;
  // Storms are tickPrice frames: those in the plain form skip the field cursor.
  if (TickPriceFields t;
      payload.starts_with(std::string_view("1\0", 2)) && readPlainTickPrice(payload, t)) {
    // The id is set by hand, as no cursor has read it on this path.
    r.messageId = TICK_PRICE;
    deliverTickPrice(t, w);
    return r;
  }
  FieldCursor in(payload);
  // The id is the cursor's field 0, so the price of a TICK_PRICE is field 4 in a problem text. An
  // empty id reads as 0 without failing, and the message ends up Skipped.
  r.messageId = in.readInt();
  if (in.failed()) {
    r.status = DecodeStatus::Undecodable;
    r.problem = "message id: " + in.problem();
    return r;
  }
  decodeFields(in, sv, w, r);
  return r;
}

DecodeResult decodeTextMessage(int messageId, std::string_view fields, int sv, EWrapper& w) {
  DecodeResult r;
  r.messageId = messageId;
  // The order and execution reports gained fields at 195, 198 and 199 whose layout this client
  // does not read; read with the layout of 193 they would be taken apart wrongly.
  if (sv > MAX_TEXT_LAYOUT_VERSION && (messageId == OPEN_ORDER || messageId == EXECUTION_DATA)) {
    r.status = DecodeStatus::Undecodable;
    r.problem = "id " + std::to_string(messageId) + " (" + messageName(messageId) +
                "), its text layout at server version " + std::to_string(sv) +
                " is not one this client reads";
    return r;
  }
  // readBinaryIdFrame() accepts any last byte, so the terminator that readFrame() insists on is
  // checked here. Empty `fields` must be ruled out before back() is called; they go on to the
  // cursor, which reports an early end if the message needs a field.
  if (!fields.empty() && fields.back() != '\0') {
    r.status = DecodeStatus::Undecodable;
    r.problem = "id " + std::to_string(messageId) + " (" + messageName(messageId) +
                "), the text fields do not end with a field terminator";
    return r;
  }
  // The id is not part of `fields`, so field numbers in problem texts are one lower than for
  // decodeMessage(): the price of a TICK_PRICE is field 3 here.
  FieldCursor in(fields);
  decodeFields(in, sv, w, r);
  return r;
}

}  // namespace quillon::tws
