// Server-to-client messages as the simulator writes them, field by field, at the negotiated server
// version (176..213; every layout below assumes a version of at least 145, so OPEN_ORDER,
// EXECUTION_DATA and ORDER_STATUS carry no version field). Each function returns one message in
// both its forms: the text fields of its frame, message id first, and the protobuf payload of
// the same values (proto_replies.h), built only when a version that has it is negotiated.
// frame_writer.h puts either on the wire. Pure.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gateway_sim/sim_types.h"

namespace quillon::sim {

using Fields = std::vector<std::string>;

struct Message {
  Fields text;
  // The serialized protobuf form; its argument is the time of sending in milliseconds since the
  // epoch (an error carries it). Empty for a message without one.
  std::function<std::string(std::int64_t now_ms)> proto;

  Message() = default;
  Message(Fields fields) : text(std::move(fields)) {}  // text only, e.g. an unknown id
  Message(Fields fields, std::function<std::string(std::int64_t)> payload)
      : text(std::move(fields)), proto(std::move(payload)) {}
  // The text fields, where a caller works on them (tests that edit a frame).
  operator const Fields&() const { return text; }
};

// Handshake reply: serverVersion, connectionTime.
Message msg_server_version(int version, const std::string& connection_time);
// 15: version 1, comma-separated accounts.
Message msg_managed_accounts(const std::string& accounts);
// 9: version 1, orderId.
Message msg_next_valid_id(long order_id);
// 4: version 2, id, code, text, advancedOrderRejectJson (the layout below server 194; from 194
// frame_writer.h drops the version and appends the time of sending).
Message msg_error(long id, int code, const std::string& text, const std::string& json = "");
// 6: version 2, key, value, currency, account.
Message msg_account_value(const std::string& key, const std::string& value,
                          const std::string& currency, const std::string& account);
// 7: version 8, contract (conId .. tradingClass), position, marketPrice, marketValue,
// averageCost, unrealizedPNL, realizedPNL, account.
Message msg_portfolio(const SimContract& c, double position, double market_price,
                      double market_value, double average_cost, double unrealized, double realized,
                      const std::string& account);
// 8: version 1, "HH:MM".
Message msg_account_update_time(const std::string& hhmm);
// 54: version 1, account.
Message msg_account_download_end(const std::string& account);
// 81: reqId, minTick, bboExchange, snapshotPermissions (no version field).
Message msg_tick_req_params(long req_id, double min_tick, const std::string& bbo, int permissions);
// 58: version 1, reqId, marketDataType.
Message msg_market_data_type(long req_id, int type);
// 1: version 6, reqId, tickType, price, size, attrMask.
Message msg_tick_price(long req_id, int tick_type, double price, double size, int attr_mask);
// 2: version 6, reqId, tickType, size.
Message msg_tick_size(long req_id, int tick_type, double size);
// 11: reqId, orderId, contract, execution; pendingPriceRevision from server 178, submitter from
// 198. The execution's time in UTC, or in `time_zone` (gateway_time_text).
Message msg_execution(int version, long req_id, const SimExecution& e,
                      const std::string& time_zone = "");
// 55: version 1, reqId.
Message msg_execution_end(long req_id);
// 59: version 1, execId, commission, currency, realizedPNL, yield, yieldRedemptionDate.
Message msg_commission_report(const SimExecution& e);
// 94: reqId, dailyPnL, unrealizedPnL, realizedPnL (no version field).
Message msg_pnl(long req_id, double daily, double unrealized, double realized);
// 3: orderId, status, filled, remaining, avgFillPrice, permId, parentId, lastFillPrice, clientId,
// whyHeld, mktCapPrice (no version field). `status` replaces the order's own (a refusal's
// "Inactive", another client's report).
Message msg_order_status(const SimOrder& o);
Message msg_order_status(const SimOrder& o, const std::string& status);
// 5: the long open-order layout (faProfile below 177; customerAccount, professionalCustomer,
// bondAccruedInterest, includeOvernight from 183/184/185/189; extOperator and
// manualOrderIndicator from 193; the order state's margin currency, outside-hours margins,
// suggested size, reject reason and allocations from 195; submitter from 198, imbalanceOnly
// from 199). `status` replaces the order's own.
Message msg_open_order(int version, const SimOrder& o);
Message msg_open_order(int version, const SimOrder& o, const std::string& status);
// 53: version 1.
Message msg_open_order_end();
// 49: version 1, epoch seconds.
Message msg_current_time(long long epoch_seconds);

}  // namespace quillon::sim
