// Decodes OPEN_ORDER (message id 5) at server versions 176..193: no version field, so every old
// message-version gate is on and only the server-version gates below matter.
//   contract: conId symbol secType expiry strike right multiplier exchange currency localSymbol
//             tradingClass
//   order:    action totalQuantity orderType lmtPrice auxPrice tif ocaGroup account openClose
//   origin
//             orderRef clientId permId outsideRth hidden discretionaryAmt goodAfterTime
//             sharesAllocation faGroup faMethod faPercentage [faProfile, < 177] modelCode ...
//   variable blocks: delta-neutral (8 fields when deltaNeutralOrderType is non-empty, "None"
//   included), combo legs (count x 8), order combo legs (count x 1), smart-routing params
//   (count x 2), scale extras (7 when scalePriceIncrement > 0), hedgeParam, delta-neutral contract
//   (3), algo params (count x 2), PEG BENCH (5; "PEGBENCH" too), conditions (count, each by type,
//   then 2 flags). orderState: status, 9 margin texts, commission, min, max, currency, warningText.
//   tail: ... customerAccount (>= 183), professionalCustomer (184), bondAccruedInterest (185),
//   includeOvernight (189), extOperator and manualOrderIndicator (193).
// Every count is checked against its named maximum in wire_limits.h. Pure; reads through a cursor.
#pragma once

#include <string>

#include "tws/field_cursor.h"
#include "tws/records.h"

namespace quillon::tws {

struct OpenOrderMessage {
  long orderId = 0;
  Contract contract;
  Order order;
  OrderState orderState;
};

// Reads the 11 contract fields that OPEN_ORDER and EXECUTION_DATA carry alike, conId to
// tradingClass.
void readContract(FieldCursor& in, Contract& c);

// Reads the fields after the message id. On false, `problem` says what was wrong (the cursor may
// also have failed: check cursor.failed() first).
bool decodeOpenOrder(FieldCursor& in, int serverVersion, OpenOrderMessage& out,
                     std::string& problem);

}  // namespace quillon::tws
