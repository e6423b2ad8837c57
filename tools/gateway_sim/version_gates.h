// Which form each message takes at a negotiated server version: below 201 every frame is text with
// its id as the first field; from 201 every frame in both directions starts with a 4-byte binary
// id, and each family of messages moves from text (after that id) to protobuf (id + 200) at its
// own version. Pure.
//
// Requests the client sends, protobuf from: executions 201; placeOrder, cancelOrder 203;
// reqOpenOrders, reqAllOpenOrders 204; reqMktData, cancelMktData, reqMarketDataType 206;
// reqAccountUpdates 207; reqPnL, cancelPnL 210; startApi, reqCurrentTime 213. Other requests
// stay text after the binary id.
// Replies the simulator sends, protobuf from: execDetails, execDetailsEnd, commission reports
// 201; openOrder, orderStatus 203; openOrderEnd 204; ticks, tick parameters, marketDataType 206;
// account values, portfolio, account time, accountDownloadEnd 207; pnl 210; nextValidId,
// managedAccounts, currentTime and error 213. Gateways are reported to switch the replies with
// their requests' families; error is sent as text with the binary id at 201 and as protobuf at
// 213 by the recorded frames, so the simulator takes 213 for it. Contract details (the request
// and its contractData and contractDataEnd replies) have no protobuf form here: from 201 they are
// text after the binary id, in their layouts of 193.
#pragma once

namespace quillon::sim {

inline constexpr int kOldestServerVersion = 176;  // the oldest layouts the simulator writes
inline constexpr int kNewestServerVersion = 213;  // the newest
inline constexpr int kBinaryIdVersion = 201;      // from here every frame has a 4-byte binary id
inline constexpr int kProtobufIdOffset = 200;     // protobuf id = classic id + 200

// The version from which request `classic_id` is protobuf; 0 when it never is.
int request_protobuf_from(int classic_id);
// The version from which reply `classic_id` is protobuf; 0 when it never is.
int reply_protobuf_from(int classic_id);

}  // namespace quillon::sim
