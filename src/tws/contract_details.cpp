#include "tws/contract_details.h"

#include "tws/frame_writer.h"
#include "tws/protocol_version.h"

namespace quillon::tws {

namespace {
constexpr int REQ_CONTRACT_DATA = 9;
// The newest version at which the reference client's decoding of our frames was checked.
constexpr int LAST_PROVEN_VERSION = 193;
constexpr int REQ_CONTRACT_DATA_VERSION = 8;
}  // namespace

bool contractDetailsLayoutKnown(int serverVersion) {
  return serverVersion >= MIN_SERVER_VERSION && serverVersion <= LAST_PROVEN_VERSION;
}

std::optional<std::string> encodeReqContractDetails(int reqId, const Contract& c) {
  std::string out;
  FrameWriter w(out);
  w.integer(REQ_CONTRACT_DATA).integer(REQ_CONTRACT_DATA_VERSION).integer(reqId);
  w.integer(c.conId).str(c.symbol).str(c.secType).str(c.lastTradeDateOrContractMonth);
  w.dbl(c.strike).str(c.right).str(c.multiplier).str(c.exchange).str(c.primaryExchange);
  w.str(c.currency).str(c.localSymbol).str(c.tradingClass);
  // includeExpired, secIdType, secId, issuerId: not expired, no security ID, no issuer.
  w.boolean(false).str("").str("").str("");
  if (!w.finish()) return std::nullopt;
  return out;
}

bool decodeContractData(FieldCursor& in, int serverVersion, long& reqId,
                        ContractSessionDetails& d) {
  reqId = in.readInt();
  d.symbol = in.str();
  d.secType = in.str();
  d.lastTradeDateOrContractMonth = in.str();
  if (serverVersion >= SV_CONTRACT_DATA_LAST_TRADE_DATE) in.skip();  // lastTradeDate
  // strike, right, exchange, currency, localSymbol, marketName, tradingClass
  for (int i = 0; i < 7; ++i) in.skip();
  d.conId = in.readInt();
  // minTick, multiplier, orderTypes, validExchanges, priceMagnifier, underConId, longName,
  // primaryExchange, contractMonth, industry, category, subcategory
  for (int i = 0; i < 12; ++i) in.skip();
  d.timeZoneId = in.str();
  d.tradingHours = in.str();
  d.liquidHours = in.str();
  return !in.failed();
}

}  // namespace quillon::tws
