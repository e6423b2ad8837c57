// Encodes the client's requests as whole frames, field for field as IB's official client (API
// 10.33) writes them at the negotiated server version (176..193). Each returns the frame bytes, or
// std::nullopt when a text argument holds a byte IB refuses (see frame_writer.h); nothing is sent
// then. placeOrder lives in order_encoder.h. Pure functions.
//
// Layouts (fields after the message id; "v" = the message's own version number):
//   startApi           71  v2, clientId, optionalCapabilities
//   reqAccountUpdates   6  v2, subscribe, acctCode
//   reqPnL             92  reqId, account, modelCode
//   cancelPnL          93  reqId
//   reqMarketDataType  59  v1, marketDataType
//   reqMktData          1  v11, tickerId, contract (conId, symbol, secType, expiry, strike, right,
//                          multiplier, exchange, primaryExchange, currency, localSymbol,
//                          tradingClass), [BAG: legs], deltaNeutral flag [+3], genericTicks,
//                          snapshot, regulatorySnapshot, mktDataOptions
//   reqExecutions       7  v3, reqId, clientId, acctCode, time, symbol, secType, exchange, side
//   reqOpenOrders       5  v1
//   cancelOrder         4  v1 (below 192), orderId, manualOrderCancelTime,
//                          [187..189: "", "", 2147483647], [>=192: extOperator,
//                          manualOrderIndicator]
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tws/records.h"

namespace quillon::tws {

// The connection hello: "API\0", a 4-byte length, then "v{min}..{max}" (no NUL). Not a frame.
std::string encodeHello(int minVersion, int maxVersion);

std::optional<std::string> encodeStartApi(int clientId, std::string_view optionalCapabilities);
std::optional<std::string> encodeReqAccountUpdates(bool subscribe, std::string_view acctCode);
std::optional<std::string> encodeReqPnL(int reqId, std::string_view account,
                                        std::string_view modelCode);
std::optional<std::string> encodeCancelPnL(int reqId);
std::optional<std::string> encodeReqMarketDataType(int marketDataType);
std::optional<std::string> encodeReqMktData(long tickerId, const Contract& contract,
                                            std::string_view genericTicks, bool snapshot,
                                            bool regulatorySnapshot,
                                            const std::vector<TagValue>& mktDataOptions);
std::optional<std::string> encodeReqExecutions(int reqId, const ExecutionFilter& filter);
std::optional<std::string> encodeReqOpenOrders();
// Every working API order of the account, whichever client ID placed it: [16, 1].
std::optional<std::string> encodeReqAllOpenOrders();
std::optional<std::string> encodeReqCurrentTime();
std::optional<std::string> encodeCancelOrder(int serverVersion, long orderId,
                                             std::string_view manualOrderCancelTime);

// "tag1=v1;tag2=v2;" as one field's text; empty for an empty list.
std::string tagValueText(const std::vector<TagValue>& list);

}  // namespace quillon::tws
