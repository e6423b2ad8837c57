// Encodes the client's requests in the protobuf form of the TWS API (server version 213): each a
// whole frame of a 4-byte length, a 4-byte big-endian message id and the protobuf payload, byte
// for byte as IB's official client (API 10.46) writes it for the bridge's values. Pure functions.
//
// Presence is the protocol's: a field goes out only when it carries something. Texts when not
// empty, bools when true, doubles when not UNSET_DOUBLE, nested messages when there; ints always,
// which writes the official defaults (clientId 0, permId 0, parentId 0, exemptCode -1, ...) that a
// gateway expects of a new order. An absent bool reads as false at the gateway, so transmit false
// is simply left out. Fields a message has in the protocol but the bridge never fills (the
// order's other 110-odd, combo legs, delta-neutral contracts) are not written: records.h holds
// them for the text protocol, and a request whose values are only there goes out without them.
// Each returns std::nullopt, and nothing is sent, when a text argument holds a byte IB refuses
// (as in the text protocol) or a multiplier is not a number (the protocol carries it as one).
//
// Ids: startApi 271, reqAccountUpdates 206, reqMarketDataType 259, reqMktData 201, cancelMktData
// 202, reqExecutions 207, reqPnL 292, cancelPnL 293, reqOpenOrders 205, reqAllOpenOrders 216,
// reqCurrentTime 249, cancelOrder 204, placeOrder 203. The last three without fields are an empty
// payload (frame length 4).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tws/records.h"

namespace quillon::tws::pb {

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
std::optional<std::string> encodeCancelMktData(long tickerId);
std::optional<std::string> encodeReqExecutions(int reqId, const ExecutionFilter& filter);
std::optional<std::string> encodeReqOpenOrders();
std::optional<std::string> encodeReqAllOpenOrders();
std::optional<std::string> encodeReqCurrentTime();
std::optional<std::string> encodeCancelOrder(long orderId, std::string_view manualOrderCancelTime);
std::optional<std::string> encodePlaceOrder(long orderId, const Contract& contract,
                                            const Order& order);

}  // namespace quillon::tws::pb
