// What a gateway error report means for an order the bridge placed, by its code: one table, each
// row with its reason (IB's published error list; texts vary between gateway versions). Pure.
//
// Only reports that carry the ID of an order the bridge placed are judged by this table; every
// report is still logged as before (src/broker/gateway_error.h).
#pragma once

#include <span>
#include <string_view>

namespace quillon {

enum class OrderErrorClass {
  Refusal,          // the order is not working: the host must hear of it
  AccountRefusal,   // a refusal that only the account's set-up causes: every order meets it
  Cancellation,     // the order was cancelled: expected after our own cancel, else a refusal
  Acknowledgement,  // an answer to our own cancel for an order that is already done or gone
  Warning,          // the order stands; a notice for people
  NotSent,          // our client sent nothing (or the send failed): whoever placed it reports it
  // A code this table does not know: whether the order stands is not clear from it. The host
  // hears of it, and the order is settled by what the gateway says next (its status, the
  // open-order list, its executions).
  Unlisted,
};

struct OrderErrorRow {
  int code;
  OrderErrorClass cls;
  std::string_view reason;
};

// Every row, in code order.
std::span<const OrderErrorRow> order_error_table();

// The class of `code`; Unlisted when the table has no row for it.
OrderErrorClass classify_order_error(int code);

// Error codes after which an order is dead at the gateway (refused, never sent, cancelled).
bool order_error_ends_order(int code);

// What the host must know of a refusal beyond its text: for a refusal caused by the account's
// set-up, what to mend (no retry helps); empty for every other code.
std::string_view order_error_hint(int code);

}  // namespace quillon
