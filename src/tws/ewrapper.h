// The callbacks through which EClient delivers what IB sends. Every callback has a do-nothing
// default, so a receiver overrides only what it uses. All callbacks run on the thread that runs
// EClient::run() (the reader thread), except connectionClosed() for a connection ended by
// disconnect() or by a failed write, which runs on that caller's thread. A refused request or a
// failed connect() is returned to its caller, never reported here.
//
// A callback may throw: EClient catches std::exception around each dispatched message, reports it
// through error(-1, ...) and goes on with the next message (see eclient.h).
#pragma once

#include <string>

#include "tws/contract_details.h"
#include "tws/records.h"

namespace quillon::tws {

class EWrapper {
 public:
  virtual ~EWrapper() = default;

  // connection
  virtual void nextValidId(long /*orderId*/) {}
  virtual void error(long /*reqId*/, int /*errorCode*/, const std::string& /*errorString*/,
                     const std::string& /*advancedOrderRejectJson*/) {}
  virtual void managedAccounts(const std::string& /*accountsList*/) {}
  virtual void connectionClosed() {}
  virtual void currentTime(long /*time*/) {}

  // account
  virtual void updateAccountValue(const std::string& /*key*/, const std::string& /*val*/,
                                  const std::string& /*currency*/,
                                  const std::string& /*accountName*/) {}
  virtual void updatePortfolio(const Contract& /*contract*/, double /*position*/,
                               double /*marketPrice*/, double /*marketValue*/,
                               double /*averageCost*/, double /*unrealizedPNL*/,
                               double /*realizedPNL*/, const std::string& /*accountName*/) {}
  virtual void updateAccountTime(const std::string& /*timeStamp*/) {}
  virtual void accountDownloadEnd(const std::string& /*accountName*/) {}
  virtual void pnl(long /*reqId*/, double /*dailyPnL*/, double /*unrealizedPnL*/,
                   double /*realizedPnL*/) {}

  // market data
  virtual void tickPrice(long /*tickerId*/, int /*field*/, double /*price*/,
                         const TickAttrib& /*attrib*/) {}
  virtual void tickSize(long /*tickerId*/, int /*field*/, double /*size*/) {}
  virtual void tickReqParams(long /*tickerId*/, double /*minTick*/,
                             const std::string& /*bboExchange*/, int /*snapshotPermissions*/) {}
  virtual void marketDataType(long /*reqId*/, int /*marketDataType*/) {}

  // contract details: the session hours only (tws/contract_details.h)
  virtual void contractDetails(long /*reqId*/, const ContractSessionDetails& /*details*/) {}
  virtual void contractDetailsEnd(long /*reqId*/) {}

  // executions
  virtual void execDetails(long /*reqId*/, const Contract& /*contract*/,
                           const Execution& /*execution*/) {}
  virtual void execDetailsEnd(long /*reqId*/) {}
  virtual void commissionReport(const CommissionReport& /*report*/) {}

  // orders
  virtual void openOrder(long /*orderId*/, const Contract& /*contract*/, const Order& /*order*/,
                         const OrderState& /*orderState*/) {}
  virtual void openOrderEnd() {}
  virtual void orderStatus(long /*orderId*/, const std::string& /*status*/, double /*filled*/,
                           double /*remaining*/, double /*avgFillPrice*/, long long /*permId*/,
                           long /*parentId*/, double /*lastFillPrice*/, int /*clientId*/,
                           const std::string& /*whyHeld*/, double /*mktCapPrice*/) {}
};

}  // namespace quillon::tws
