// Encodes placeOrder (message id 3) as IB's official client (API 10.33) writes it at server
// versions 176..193: no message version field; the contract (conId .. secId), the order's main and
// extended fields, the conditions, then the version-gated tail. Unset fields take the official
// defaults of records.h; which sentinels go out empty and which literally follows the official
// Python client (e.g. triggerPrice, cashQty, duration and postToAts are sent literally).
// eTradeOnly, firmQuoteOnly and nbboPriceCap are written as the official client writes them now:
// "0", "0" and an empty field, whatever the record holds (current servers reject an order that
// sets the first two).
//
// Conditions: count, then per condition its type and conjunction ("a"/"o") and the type's own
// fields (time: isMore, time; price: isMore, price, conId, exchange, triggerMethod; margin: isMore,
// percent; execution: secType, exchange, symbol; volume: isMore, volume, conId, exchange; percent
// change: isMore, changePercent, conId, exchange), then conditionsIgnoreRth and
// conditionsCancelOrder; with no condition only the count is sent. Pure function.
#pragma once

#include <optional>
#include <string>

#include "tws/records.h"

namespace quillon::tws {

std::optional<std::string> encodePlaceOrder(int serverVersion, long orderId,
                                            const Contract& contract, const Order& order);

}  // namespace quillon::tws
