// Builders of the host messages (see messages.h).
#include "host/messages.h"

namespace quillon {

namespace {

json::Value real_or_null(const std::optional<double>& value) {
  return value ? json::Value(*value) : json::Value(nullptr);
}

}  // namespace

json::Value status_message(std::string_view status, std::string_view message) {
  return json::Object{{"type", "status"}, {"status", status}, {"message", message}};
}

json::Value tick_message(std::string_view contract, double price) {
  return json::Object{{"type", "tick"}, {"contract", contract}, {"price", price}};
}

json::Value fill_message(const FillReport& fill) {
  return json::Object{{"type", "fill"},
                      {"ts", fill.ts},
                      {"contract", fill.contract},
                      {"side", fill.side},
                      {"qty", static_cast<long long>(fill.qty)},
                      {"fill_price", fill.fill_price},
                      {"order_id", static_cast<long long>(fill.order_id)},
                      {"exec_id", fill.exec_id}};
}

std::string_view fill_side(std::string_view execution_side) {
  return execution_side == "BOT" ? "BUY" : "SELL";
}

json::Value account_message(const AccountFigures& figures) {
  return json::Object{{"type", "account"},
                      {"net_liq", real_or_null(figures.net_liq)},
                      {"realized_pnl", figures.realized_pnl},
                      {"unrealized_pnl", figures.unrealized_pnl},
                      {"realized_pnl_month", real_or_null(figures.realized_pnl_month)}};
}

json::Value positions_message(const std::vector<std::pair<std::string, std::int64_t>>& positions) {
  json::Array list;
  list.reserve(positions.size());
  for (const auto& [contract, qty] : positions) {
    list.emplace_back(json::Object{{"contract", contract}, {"qty", static_cast<long long>(qty)}});
  }
  return json::Object{{"type", "positions"}, {"positions", std::move(list)}};
}

}  // namespace quillon
