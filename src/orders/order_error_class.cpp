// The table of gateway error codes for orders (see order_error_class.h).
#include "orders/order_error_class.h"

#include <array>

namespace quillon {
namespace {

using C = OrderErrorClass;

// The element type and the length are both deduced from the rows, so each row must spell out
// OrderErrorRow, and adding one needs no count changed. Keep the codes ascending, because
// order_error_table hands the rows out as they stand, and unique, because classify_order_error
// stops at the first match and would never reach a second row. A row's class alone decides what
// order_error_ends_order and order_error_hint answer; its reason text affects neither.
constexpr std::array ORDER_ERRORS{
    OrderErrorRow{103, C::Refusal, "duplicate order ID: the gateway did not take the order"},
    OrderErrorRow{104, C::Refusal, "a filled order cannot be modified"},
    OrderErrorRow{105, C::Refusal, "the order being modified does not match the original"},
    OrderErrorRow{106, C::Refusal, "the order ID cannot be transmitted"},
    OrderErrorRow{107, C::Refusal, "an incomplete order cannot be transmitted"},
    OrderErrorRow{109, C::Refusal,
                  "the price is outside the range the precautionary settings allow"},
    OrderErrorRow{110, C::Refusal, "the price does not conform to the minimum price variation"},
    OrderErrorRow{111, C::Refusal, "the time in force does not suit the order type"},
    OrderErrorRow{135, C::Refusal,
                  "the order it refers to (its parent, or the order to modify) was not found"},
    OrderErrorRow{161, C::Acknowledgement,
                  "cancel attempted when the order was no longer cancellable: it is already done"},
    OrderErrorRow{200, C::Refusal, "no security definition for the order's contract"},
    OrderErrorRow{201, C::Refusal, "order rejected; the reason follows in the text"},
    OrderErrorRow{202, C::Cancellation,
                  "order cancelled: expected after our own cancel, the end of its parent or the "
                  "fill of its OCA sibling; from anyone else it ends the order unasked"},
    OrderErrorRow{203, C::Refusal, "the security is not available or not allowed for this account"},
    OrderErrorRow{321, C::Refusal, "the gateway could not validate the order request"},
    OrderErrorRow{387, C::Refusal,
                  "the order type is not supported for this exchange and security"},
    OrderErrorRow{399, C::Warning,
                  "order message, such as held until the market opens: the order stands"},
    OrderErrorRow{434, C::Refusal, "the order size cannot be zero"},
    OrderErrorRow{435, C::AccountRefusal,
                  "you must specify an account: the login manages several accounts and the order "
                  "names none"},
    OrderErrorRow{436, C::AccountRefusal,
                  "you must specify an allocation (a single account, group or profile): a login "
                  "that manages several accounts, or an advisor's, refuses an order naming none"},
    OrderErrorRow{463, C::Refusal,
                  "the gateway's checks rejected the order (seen with no status after it, on "
                  "market and stop orders): it is not working"},
    OrderErrorRow{504, C::NotSent, "not connected: our client sent nothing"},
    OrderErrorRow{509, C::NotSent, "the send failed and the connection is lost"},
    OrderErrorRow{579, C::NotSent, "a text the protocol cannot carry: our client sent nothing"},
    OrderErrorRow{2109, C::Warning,
                  "the outside-regular-hours attribute is ignored: the order stands"},
    OrderErrorRow{10006, C::Refusal,
                  "missing parent order: a child whose parent the gateway refused or does not "
                  "know is not working"},
    OrderErrorRow{10147, C::Acknowledgement, "the order to cancel was not found: already gone"},
    OrderErrorRow{10148, C::Acknowledgement,
                  "the order cannot be cancelled in its state (filled or cancelled): already done"},
    OrderErrorRow{10268, C::Refusal, "an order attribute the gateway does not support"},
    OrderErrorRow{10318, C::Refusal,
                  "the gateway's checks rejected the order (seen refusing bracket stops, with no "
                  "status after it): it is not working"},
};

}  // namespace

// The span views the constant array itself, not a copy. The array has static storage, so callers
// may keep the span and the reason texts for as long as the program runs.
std::span<const OrderErrorRow> order_error_table() {
  return ORDER_ERRORS;
}

// Scans from the top by exact code, with no ranges: 201 gives Refusal and 202 gives Cancellation,
// while 204 has no row and gives Unlisted.
OrderErrorClass classify_order_error(int code) {
  for (const auto& row : ORDER_ERRORS) {
    if (row.code == code) return row.cls;
  }
  return OrderErrorClass::Unlisted;
}

// An Unlisted code gives false, so a code without a row never ends an order here. Acknowledgement
// gives false too: 161 answers a cancel request and does not itself end the order, whereas 202
// does.
bool order_error_ends_order(int code) {
  // Refused, cancelled or never sent: the same table that tells the host of an order's end.
  const OrderErrorClass cls = classify_order_error(code);
  // The ending classes are listed one by one, so a class added to the enum counts as not ending an
  // order until it is named here.
  return cls == OrderErrorClass::Refusal || cls == OrderErrorClass::AccountRefusal ||
         cls == OrderErrorClass::Cancellation || cls == OrderErrorClass::NotSent;
}

// Works from the class, not from the code: 435 and 436 share one hint, and a new AccountRefusal
// row would get it without a change here.
std::string_view order_error_hint(int code) {
  // The empty view has a null data pointer, so test it with empty() and don't pass it on as a C
  // string.
  if (classify_order_error(code) != OrderErrorClass::AccountRefusal) return {};
  return "the account's set-up: the login manages several accounts and the order names none; "
         "every order is refused until it does";
}

}  // namespace quillon
