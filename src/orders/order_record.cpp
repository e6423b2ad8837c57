// The transitions of an order's record (see order_record.h).
//
//   from                         event                               to
//   Placed, Submitted,           status working                      Submitted, or PartlyFilled
//     PartlyFilled (working)                                         once anything executed
//   working                      execution                           PartlyFilled; Filled once
//                                                                    the executions reach the size
//   working, NeverTransmitted    status Filled / Cancelled /         that status
//                                Inactive, error refusal / cancel
//   working                      not sent                            NotSent
//   working                      not listed at a check's end         Lost (never told anything,
//                                                                    nothing executed), else Gone
//   working                      held entry never transmitted        NeverTransmitted
//   Placed                       adopted                             Adopted (filled whole)
//   working                      listed with a stop price            unchanged; a stop's trigger
//                                                                    is the price listed
//   an end                       the same end, or one unasked end    unchanged: the end told again
//                                after another (Refused, Inactive,   (a refusal and its Inactive)
//                                Cancelled), a late working status
//   Gone                         any report                          unchanged: a late word on an
//                                                                    end the lists showed
//   any other end                an end, or executions reaching      unchanged, and the diagnostic
//                                the size                            (a Cancelled after Filled)
//
// A cancel request, a listing and every count (filled, executions) are taken whatever the status.
#include "orders/order_record.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "account/ledger.h"
#include "host/json.h"

namespace quillon {
namespace {

const char* role_name(BracketRole role) {
  switch (role) {
    case BracketRole::Entry:
      return "entry";
    case BracketRole::Stop:
      return "stop";
    case BracketRole::EndOfDay:
      return "end-of-day exit";
    case BracketRole::Single:
      break;
  }
  return "order";
}

bool unasked_end(OrderStatus status) {
  return status == OrderStatus::Cancelled || status == OrderStatus::Refused ||
         status == OrderStatus::Inactive;
}

// What an event says, as the diagnostic of a contradicted report quotes it.
std::string event_text(const OrderRecord& record, const OrderEvent& event) {
  switch (event.kind) {
    case OrderEvent::Kind::Reported:
      return "status " + event.text;
    case OrderEvent::Kind::Executed:
      return "executions of " + quantity_text(record.executed) + " (" + event.text + ")";
    case OrderEvent::Kind::NotSent:
      return "not sent (" + event.text + ")";
    default:
      break;
  }
  return event.text;
}

// The record ends as `to`, unless it has ended already.
Transition end_as(OrderRecord& record, OrderStatus to, const OrderEvent& event) {
  Transition t{record.status, record.status, std::nullopt};
  const OrderStatus from = record.status;
  if (working(from) || from == OrderStatus::NeverTransmitted) {
    record.status = t.to = to;
    return t;
  }
  if (from == to || (unasked_end(from) && unasked_end(to)) || from == OrderStatus::Gone ||
      (from == OrderStatus::Adopted && to == OrderStatus::Filled)) {
    return t;
  }
  t.invalid = describe(record) + ": " + event_text(record, event) + " ignored, the order is " +
              std::string(status_text(from));
  return t;
}

}  // namespace

OrderEvent OrderEvent::status(OrderStatus reported, std::string text, double filled) {
  OrderEvent e;
  e.kind = Kind::Reported;
  e.reported = reported;
  e.quantity = filled;
  e.text = std::move(text);
  return e;
}

OrderEvent OrderEvent::execution(double shares, std::string exec_id) {
  OrderEvent e;
  e.kind = Kind::Executed;
  e.quantity = shares;
  e.text = std::move(exec_id);
  return e;
}

OrderEvent OrderEvent::refused(std::string report) {
  OrderEvent e;
  e.kind = Kind::Refused;
  e.text = std::move(report);
  return e;
}

OrderEvent OrderEvent::cancelled(std::string report) {
  OrderEvent e;
  e.kind = Kind::Cancelled;
  e.text = std::move(report);
  return e;
}

OrderEvent OrderEvent::not_sent(std::string why) {
  OrderEvent e;
  e.kind = Kind::NotSent;
  e.text = std::move(why);
  return e;
}

OrderEvent OrderEvent::of(Kind kind, double quantity) {
  OrderEvent e;
  e.kind = kind;
  e.quantity = quantity;
  return e;
}

OrderEvent OrderEvent::listed(double stop_price) {
  OrderEvent e;
  e.kind = Kind::Listed;
  // IB's unset marker, or a stop at or below zero, is no price.
  if (available(stop_price) && stop_price > 0) e.price = stop_price;
  return e;
}

bool working(OrderStatus status) {
  return status == OrderStatus::Placed || status == OrderStatus::Submitted ||
         status == OrderStatus::PartlyFilled;
}

bool ended(OrderStatus status) {
  return !working(status);
}

bool closed(OrderStatus status) {
  return ended(status) && status != OrderStatus::NeverTransmitted;
}

double traded(const OrderRecord& record) {
  return std::max(record.executed, record.filled);
}

Transition apply(OrderRecord& record, const OrderEvent& event) {
  using K = OrderEvent::Kind;
  Transition unchanged{record.status, record.status, std::nullopt};
  switch (event.kind) {
    case K::CancelRequested:
      record.cancel_requested = true;
      return unchanged;
    case K::Listed:
      record.listed = true;
      record.unconfirmed = false;
      record.told = true;
      // What the gateway holds now outranks what was sent: a person may have moved the stop.
      if (record.order.kind == OrderKind::Stop && event.price > 0 && working(record.status)) {
        record.order.trigger = event.price;
      }
      return unchanged;
    case K::Reported: {
      record.told = true;
      if (std::isfinite(event.quantity)) record.filled = std::max(record.filled, event.quantity);
      if (event.reported != OrderStatus::Submitted) return end_as(record, event.reported, event);
      if (working(record.status)) {
        record.status = traded(record) > 0 ? OrderStatus::PartlyFilled : OrderStatus::Submitted;
        record.unconfirmed = false;
      }
      return {unchanged.from, record.status, std::nullopt};
    }
    case K::Executed: {
      record.told = true;
      if (!event.text.empty() && !record.exec_ids.insert(event.text).second) return unchanged;
      if (std::isfinite(event.quantity) && event.quantity > 0) record.executed += event.quantity;
      const bool whole = record.order.quantity > 0 &&
                         record.executed >= static_cast<double>(record.order.quantity);
      if (whole) return end_as(record, OrderStatus::Filled, event);
      if (working(record.status) && record.executed > 0) record.status = OrderStatus::PartlyFilled;
      return {unchanged.from, record.status, std::nullopt};
    }
    case K::Refused:
      return end_as(record, OrderStatus::Refused, event);
    case K::Cancelled:
      return end_as(record, OrderStatus::Cancelled, event);
    case K::NotSent:
      if (working(record.status)) {
        record.status = OrderStatus::NotSent;
        record.refusal = event.text;
        return {unchanged.from, record.status, std::nullopt};
      }
      if (record.status == OrderStatus::NotSent) return unchanged;
      return end_as(record, OrderStatus::NotSent, event);
    case K::NotListed:
      if (working(record.status)) {
        record.status = record.told || traded(record) > 0 ? OrderStatus::Gone : OrderStatus::Lost;
      }
      return {unchanged.from, record.status, std::nullopt};
    case K::Reconnected:
      record.unconfirmed = is_exit(record.order.role) && working(record.status);
      return unchanged;
    case K::NeverTransmitted:
      if (working(record.status)) record.status = OrderStatus::NeverTransmitted;
      return {unchanged.from, record.status, std::nullopt};
    case K::Adopted:
      if (record.status == OrderStatus::Placed) {
        record.status = OrderStatus::Adopted;
        record.filled = std::max(record.filled, event.quantity);
      }
      return {unchanged.from, record.status, std::nullopt};
  }
  return unchanged;
}

std::string describe(const OrderRecord& record) {
  const OrderSpec& o = record.order;
  std::string text = "Order " + std::to_string(o.id) + " " + std::string(side_text(o.side)) + " " +
                     std::to_string(o.quantity) + " " + o.symbol + " " +
                     std::string(kind_text(o.kind));
  if (o.bracket != 0) {
    text +=
        std::string(" (") + role_name(o.role) + " of bracket " + std::to_string(o.bracket) + ")";
  }
  return text;
}

std::string quantity_text(double qty) {
  if (std::isfinite(qty) && qty == std::trunc(qty) && std::fabs(qty) < 1e15) {
    return std::to_string(static_cast<long long>(qty));
  }
  std::string text;
  json::append_real(text, qty);
  return text;
}

}  // namespace quillon
