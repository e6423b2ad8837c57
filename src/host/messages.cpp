// Builders of the host messages (see messages.h).
#include "host/messages.h"

namespace quillon {

namespace {

// Tests whether a figure is present, not its size: 0.0 is written as 0.0 and only an absent one
// becomes null.
json::Value real_or_null(const std::optional<double>& value) {
  return value ? json::Value(*value) : json::Value(nullptr);
}

// "" and 0 name nothing: null.
json::Value text_or_null(std::string_view text) {
  return text.empty() ? json::Value(nullptr) : json::Value(text);
}

json::Value id_or_null(long id) {
  return id == 0 ? json::Value(nullptr) : json::Value(id);
}

}  // namespace

// Builds all six members whatever the protocol version; Output::emit hands the message to
// write_for_protocol with the current version before queuing it.
json::Value status_message(const StatusKind& kind, std::string_view message,
                           std::string_view contract, long order_id) {
  return json::Object{{"type", "status"},
                      {"status", kind.status},
                      {"code", kind.code},
                      {"message", message},
                      {"contract", text_or_null(contract)},
                      {"order_id", id_or_null(order_id)}};
}

json::Value status_message(const StatusLine& line) {
  return status_message(line.kind, line.message, line.contract, line.order_id);
}

// Output finds type and contract by name to build its replacement key, "tick " plus the contract,
// so renaming either member changes which waiting ticks displace each other.
json::Value tick_message(std::string_view contract, double price) {
  return json::Object{{"type", "tick"}, {"contract", contract}, {"price", price}};
}

// An empty role or exec_time becomes null, but exec_id and order_id go out as they are: an empty
// ID stays "" and 0 stays 0.
json::Value fill_message(const FillReport& fill) {
  return json::Object{{"type", "fill"},
                      {"ts", fill.ts},
                      {"contract", fill.contract},
                      {"side", fill.side},
                      {"qty", static_cast<long long>(fill.qty)},
                      {"fill_price", fill.fill_price},
                      {"order_id", static_cast<long long>(fill.order_id)},
                      {"role", text_or_null(fill.role)},
                      {"exec_time", text_or_null(fill.exec_time)},
                      {"exec_id", fill.exec_id}};
}

// The match is exact, so "bot" or an empty text also gives "SELL". The result views a literal and
// does not depend on the argument's lifetime.
std::string_view fill_side(std::string_view execution_side) {
  return execution_side == "BOT" ? "BUY" : "SELL";
}

// Output may replace a waiting account line by a newer one, so each must carry the full figures,
// not changes since the last.
json::Value account_message(const AccountFigures& figures) {
  return json::Object{{"type", "account"},
                      {"net_liq", real_or_null(figures.net_liq)},
                      {"realized_pnl", figures.realized_pnl},
                      {"unrealized_pnl", figures.unrealized_pnl},
                      {"realized_pnl_month", real_or_null(figures.realized_pnl_month)}};
}

// Without positions the list is written empty, not null. Like the account line, each message must
// be a full snapshot, as a newer one may replace it unsent.
json::Value positions_message(const std::vector<std::pair<std::string, std::int64_t>>& positions) {
  json::Array list;
  list.reserve(positions.size());
  for (const auto& [contract, qty] : positions) {
    list.emplace_back(json::Object{{"contract", contract}, {"qty", static_cast<long long>(qty)}});
  }
  return json::Object{{"type", "positions"}, {"positions", std::move(list)}};
}

// The signal's id goes back with its kind intact: 7 stays a number and "7" stays text. Value
// copies the viewed texts, so they need to be valid only during the call.
json::Value outcome_message(const SignalOutcome& outcome) {
  json::Array orders;
  orders.reserve(outcome.orders.size());
  for (const SignalOutcome::Sent& o : outcome.orders) {
    orders.emplace_back(json::Object{{"order_id", o.order_id}, {"role", o.role}});
  }
  return json::Object{{"type", "outcome"},
                      {"id", outcome.id},
                      {"result", outcome.result},
                      {"code", text_or_null(outcome.code)},
                      {"contract", text_or_null(outcome.contract)},
                      {"orders", std::move(orders)}};
}

// An order without a stop price and with bracket 0 is listed with null for both, so its object
// still has all ten members.
json::Value orders_message(const std::vector<WorkingOrder>& orders) {
  json::Array list;
  list.reserve(orders.size());
  for (const WorkingOrder& o : orders) {
    list.emplace_back(json::Object{{"order_id", o.order_id},
                                   {"contract", o.contract},
                                   {"role", o.role},
                                   {"side", o.side},
                                   {"qty", static_cast<long long>(o.qty)},
                                   {"order_type", o.order_type},
                                   {"price", real_or_null(o.price)},
                                   {"status", o.status},
                                   {"filled", static_cast<long long>(o.filled)},
                                   {"bracket", id_or_null(o.bracket)}});
  }
  return json::Object{{"type", "orders"}, {"orders", std::move(list)}};
}

}  // namespace quillon
