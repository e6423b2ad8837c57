// Contract details, as far as the bridge reads them: the session hours of a future (its trading
// and liquid hours in the contract's time zone), asked for once a day per contract. The request's
// encoder and the reply's decoder, pure; EClient sends the one and dispatches the other.
//
// Layouts (fields after the message id; "v" = the message's own version number). Proven at 176
// and 193 against the reference client run as a black box (tests/tws/contract_details_test.cpp);
// outside that window the bridge does not ask (contractDetailsLayoutKnown).
//   reqContractDetails  9  v8, reqId, conId, symbol, secType, lastTradeDateOrContractMonth, strike,
//                          right, multiplier, exchange, primaryExchange, currency, localSymbol,
//                          tradingClass, includeExpired, secIdType, secId, issuerId
//  10 CONTRACT_DATA     reqId, symbol, secType, lastTradeDateOrContractMonth, [>= 182:
//                          lastTradeDate], strike, right, exchange, currency, localSymbol,
//                          marketName, tradingClass, conId, minTick, multiplier, orderTypes,
//                          validExchanges, priceMagnifier, underConId, longName, primaryExchange,
//                          contractMonth, industry, category, subcategory, timeZoneId,
//                          tradingHours, liquidHours, then fields the bridge does not read
//  52 CONTRACT_DATA_END v, reqId
#pragma once

#include <optional>
#include <string>

#include "tws/field_cursor.h"
#include "tws/records.h"

namespace quillon::tws {

// CONTRACT_DATA gains the last trade date as a field of its own from this version on.
inline constexpr int SV_CONTRACT_DATA_LAST_TRADE_DATE = 182;

// What the bridge reads of one CONTRACT_DATA message.
struct ContractSessionDetails {
  std::string symbol;
  std::string secType;
  std::string lastTradeDateOrContractMonth;
  int conId = 0;
  std::string timeZoneId;    // "US/Central"
  std::string tradingHours;  // "20261127:0830-20261127:1215;20261128:CLOSED"
  std::string liquidHours;
};

// The server versions at which the layouts above are proven: the text protocol, 176..193.
bool contractDetailsLayoutKnown(int serverVersion);

// The request frame, or nullopt when a text holds a byte IB refuses (see frame_writer.h).
std::optional<std::string> encodeReqContractDetails(int reqId, const Contract& contract);

// Reads CONTRACT_DATA after its message id up to the liquid hours; the rest is left unread. False
// when a field does not hold what the layout needs (the cursor says which).
bool decodeContractData(FieldCursor& in, int serverVersion, long& reqId,
                        ContractSessionDetails& details);

}  // namespace quillon::tws
