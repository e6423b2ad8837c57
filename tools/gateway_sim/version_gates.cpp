#include "gateway_sim/version_gates.h"

namespace quillon::sim {

int request_protobuf_from(int classic_id) {
  switch (classic_id) {
    case 7:  // reqExecutions
      return 201;
    case 3:  // placeOrder
    case 4:  // cancelOrder
      return 203;
    case 5:   // reqOpenOrders
    case 16:  // reqAllOpenOrders
      return 204;
    case 1:   // reqMktData
    case 2:   // cancelMktData
    case 59:  // reqMarketDataType
      return 206;
    case 6:  // reqAccountUpdates
      return 207;
    case 92:  // reqPnL
    case 93:  // cancelPnL
      return 210;
    case 71:  // startApi
    case 49:  // reqCurrentTime
      return 213;
    default:
      return 0;
  }
}

int reply_protobuf_from(int classic_id) {
  switch (classic_id) {
    case 11:  // execDetails
    case 55:  // execDetailsEnd
    case 59:  // commission report
      return 201;
    case 3:  // orderStatus
    case 5:  // openOrder
      return 203;
    case 53:  // openOrderEnd
      return 204;
    case 1:   // tickPrice
    case 2:   // tickSize
    case 58:  // marketDataType
    case 81:  // tickReqParams
      return 206;
    case 6:   // updateAccountValue
    case 7:   // updatePortfolio
    case 8:   // updateAccountTime
    case 54:  // accountDownloadEnd
      return 207;
    case 94:  // pnl
      return 210;
    case 4:   // error
    case 9:   // nextValidId
    case 15:  // managedAccounts
    case 49:  // currentTime
      return 213;
    default:
      return 0;
  }
}

}  // namespace quillon::sim
