// Server-to-client messages as the simulator writes them, field by field, at the negotiated server
// version (176..193; every layout below assumes a version of at least 145, so OPEN_ORDER,
// EXECUTION_DATA and ORDER_STATUS carry no version field). Each function returns the fields of one
// frame, message id first. Pure.
#pragma once

#include <string>
#include <vector>

#include "gateway_sim/sim_types.h"

namespace quillon::sim {

using Fields = std::vector<std::string>;

// Handshake reply: serverVersion, connectionTime.
Fields msg_server_version(int version, const std::string& connection_time);
// 15: version 1, comma-separated accounts.
Fields msg_managed_accounts(const std::string& accounts);
// 9: version 1, orderId.
Fields msg_next_valid_id(long order_id);
// 4: version 2, id, code, text, advancedOrderRejectJson (the layout below server 194).
Fields msg_error(long id, int code, const std::string& text, const std::string& json = "");
// 6: version 2, key, value, currency, account.
Fields msg_account_value(const std::string& key, const std::string& value,
                         const std::string& currency, const std::string& account);
// 7: version 8, contract (conId .. tradingClass), position, marketPrice, marketValue,
// averageCost, unrealizedPNL, realizedPNL, account.
Fields msg_portfolio(const SimContract& c, double position, double market_price,
                     double market_value, double average_cost, double unrealized, double realized,
                     const std::string& account);
// 8: version 1, "HH:MM".
Fields msg_account_update_time(const std::string& hhmm);
// 54: version 1, account.
Fields msg_account_download_end(const std::string& account);
// 81: reqId, minTick, bboExchange, snapshotPermissions (no version field).
Fields msg_tick_req_params(long req_id, double min_tick, const std::string& bbo, int permissions);
// 58: version 1, reqId, marketDataType.
Fields msg_market_data_type(long req_id, int type);
// 1: version 6, reqId, tickType, price, size, attrMask.
Fields msg_tick_price(long req_id, int tick_type, double price, double size, int attr_mask);
// 2: version 6, reqId, tickType, size.
Fields msg_tick_size(long req_id, int tick_type, double size);
// 11: reqId, orderId, contract, execution; pendingPriceRevision from server 178.
// The execution's time in UTC, or in `time_zone` (gateway_time_text).
Fields msg_execution(int version, long req_id, const SimExecution& e,
                     const std::string& time_zone = "");
// 55: version 1, reqId.
Fields msg_execution_end(long req_id);
// 59: version 1, execId, commission, currency, realizedPNL, yield, yieldRedemptionDate.
Fields msg_commission_report(const SimExecution& e);
// 94: reqId, dailyPnL, unrealizedPnL, realizedPnL (no version field).
Fields msg_pnl(long req_id, double daily, double unrealized, double realized);
// 3: orderId, status, filled, remaining, avgFillPrice, permId, parentId, lastFillPrice, clientId,
// whyHeld, mktCapPrice (no version field).
Fields msg_order_status(const SimOrder& o);
// 5: the long open-order layout (faProfile below 177; customerAccount, professionalCustomer,
// bondAccruedInterest, includeOvernight from 183/184/185/189; extOperator and
// manualOrderIndicator from 193).
Fields msg_open_order(int version, const SimOrder& o);
// 53: version 1.
Fields msg_open_order_end();
// 49: version 1, epoch seconds.
Fields msg_current_time(long long epoch_seconds);

}  // namespace quillon::sim
