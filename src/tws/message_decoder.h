// Turns one frame payload from the server into EWrapper callbacks, at the negotiated server
// version (176..193, and the text frames of 213: decodeTextMessage). Every field is read and
// checked before any callback runs, so a message that does not decode delivers nothing. Message ids
// the bridge does not use are skipped whole (the frame already bounds them); extra trailing fields
// of a known message are ignored (newer servers).
//
// Layouts (after the message id; "v" = the message's own version field):
//   1 TICK_PRICE      v, reqId, tickType, price, size (v>=2), attrMask (v>=3: bit0 canAutoExecute,
//                     bit1 pastLimit, bit2 preOpen). With v>=2, BID/ASK/LAST (1/2/4) and delayed
//                     66/67/68 also raise tickSize with 0/3/5 and 69/70/71, as IB's clients do.
//   2 TICK_SIZE       v, reqId, tickType, size
//   3 ORDER_STATUS    orderId, status, filled, remaining, avgFillPrice, permId, parentId,
//                     lastFillPrice, clientId, whyHeld, mktCapPrice
//   4 ERR_MSG         v, reqId, code, text (\uXXXX unescaped), advancedOrderRejectJson (same)
//   5 OPEN_ORDER      see order_decoder.h
//   6 ACCT_VALUE      v, key and value (both \uXXXX unescaped), currency, accountName
//   7 PORTFOLIO_VALUE v, conId, symbol, secType, expiry, strike, right, multiplier,
//                     primaryExchange, currency, localSymbol, tradingClass, position, marketPrice,
//                     marketValue, averageCost, unrealizedPNL, realizedPNL, accountName
//   8 ACCT_UPDATE_TIME v, timeStamp (unescaped)   9 NEXT_VALID_ID v, orderId
//  11 EXECUTION_DATA  reqId, orderId, contract (conId .. tradingClass, 11), execId, time,
//                     acctNumber, exchange, side, shares, price, permId, clientId, liquidation,
//                     cumQty, avgPrice, orderRef, evRule, evMultiplier, modelCode, lastLiquidity,
//                     pendingPriceRevision (>= 178)
//  15 MANAGED_ACCTS v, list (unescaped)   49 CURRENT_TIME v, time   53 OPEN_ORDER_END v
//  54 ACCT_DOWNLOAD_END v, account   55 EXECUTION_DATA_END v, reqId
//  58 MARKET_DATA_TYPE v, reqId, type
//  10 CONTRACT_DATA, 52 CONTRACT_DATA_END: see contract_details.h
//  59 COMMISSION_REPORT v, execId, commission, currency, realizedPNL, yield, yieldRedemptionDate
//  81 TICK_REQ_PARAMS reqId, minTick, bboExchange, snapshotPermissions
//  94 PNL reqId, dailyPnL, unrealizedPnL, realizedPnL
//
// Pure apart from the callbacks; an exception thrown by a callback passes through to the caller.
// A tickPrice frame is decoded without allocating.
#pragma once

#include <string>
#include <string_view>

#include "tws/ewrapper.h"

namespace quillon::tws {

// Skipped: a message id the bridge does not use. Undecodable: a field does not hold what the
// layout needs (a number that does not parse, a count out of range, the message ends early);
// nothing was delivered, and the frame around it is intact.
enum class DecodeStatus { Dispatched, Skipped, Undecodable };

struct DecodeResult {
  DecodeStatus status = DecodeStatus::Dispatched;
  int messageId = 0;
  // DecodeStatus::Undecodable: e.g. "id 1 (TICK_PRICE), field 4 is not a number: 'x'"
  std::string problem;
};

DecodeResult decodeMessage(std::string_view payload, int serverVersion, EWrapper& wrapper);

// The name of a text message id this client reads ("TICK_PRICE"), "message" for any other: for
// diagnostics. A protobuf report's id is its text id plus 200.
const char* messageName(int messageId);

// The same for a text frame of the protobuf protocol (server version 201 and later): its id came
// as 4 binary bytes, and `fields` are the NUL-terminated fields that followed the text id. At
// 194 and above ERR_MSG has no version field (id, code, text, advancedOrderRejectJson, errorTime);
// OPEN_ORDER and EXECUTION_DATA above 193 do not decode (fields this client does not read).
DecodeResult decodeTextMessage(int messageId, std::string_view fields, int serverVersion,
                               EWrapper& wrapper);

}  // namespace quillon::tws
