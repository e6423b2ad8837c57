/*
 * Keeps, per symbol, the ask under way and the outcome of the last one. An ask is recorded as
 * pending and ends in `_decide` through an answer, an error or the time limit; `_decide` stores
 * the figure or the fallback and settles that day and month. A refused send or a lost connection
 * only clears the pending mark, so the symbol stays due.
 */
#include "orders/gateway_margins.h"

#include <variant>

#include "config/instruments.h"
#include "orders/order_error_class.h"
#include "orders/what_if_margin.h"

namespace quillon {

GatewayMargins::GatewayMargins(const std::vector<std::string>& symbols) {
  for (const auto& sym : symbols) _entries[sym].table = initial_margin(sym);
}

Margins GatewayMargins::margins() const {
  Margins out;
  std::lock_guard guard(_lock);
  for (const auto& [sym, entry] : _entries) {
    // A symbol on its table figure is left out here, not listed with that figure.
    if (entry.gateway) out.given.emplace_back(sym, *entry.gateway);
  }
  return out;
}

void GatewayMargins::asked(const std::string& sym, long order_id, std::chrono::sys_days day,
                           const std::string& month, double now) {
  std::lock_guard guard(_lock);
  Entry& entry = _entries[sym];
  entry.pending = true;
  // Replacing the ID cuts off an earlier ask: a late answer to it matches no entry.
  entry.order_id = order_id;
  entry.asked_day = day;
  entry.asked_month = month;
  entry.asked_at = now;
  // IDs are never removed, so a late report about an expired or replaced ask is still recognized
  // by `owns`.
  _ids.insert(order_id);
}

MarginNews GatewayMargins::cannot_ask(const std::string& sym, std::chrono::sys_days day,
                                      const std::string& month, const std::string& why) {
  std::lock_guard guard(_lock);
  Entry& entry = _entries[sym];
  entry.asked_day = day;
  entry.asked_month = month;
  MarginNews news = _decide(sym, entry, std::nullopt, why);
  // `_decide` words its text around an order ID, but no order was sent here, so only its text is
  // replaced; its `line` and `changed` stand.
  news.text = "Initial margin of " + sym + " from the bridge's table (" + usd_text(entry.table) +
              "): no what-if order is sent (" + why + ")";
  return news;
}

void GatewayMargins::not_sent(long order_id) {
  std::lock_guard guard(_lock);
  if (Entry* entry = _asking(order_id, nullptr)) entry->pending = false;
}

bool GatewayMargins::owns(long order_id) const {
  std::lock_guard guard(_lock);
  return _ids.count(order_id) > 0;
}

GatewayMargins::Entry* GatewayMargins::_asking(long order_id, std::string* sym) {
  for (auto& [name, entry] : _entries) {
    // Requiring `pending` makes the first outcome final: a second answer, or one after expiry,
    // finds nothing.
    if (entry.pending && entry.order_id == order_id) {
      if (sym != nullptr) *sym = name;
      return &entry;
    }
  }
  return nullptr;
}

// Callers hold `_lock`, which is not recursive, so this must not take it.
MarginNews GatewayMargins::_decide(const std::string& sym, Entry& entry,
                                   std::optional<double> figure, const std::string& why) {
  entry.pending = false;
  // The day and month come from the ask, so an answer arriving after the day has changed settles
  // the old day and the symbol is due again.
  entry.decided_day = entry.asked_day;
  entry.decided_month = entry.asked_month;
  MarginNews news;
  news.symbol = sym;
  const std::string order = "what-if order " + std::to_string(entry.order_id);
  if (figure) {
    // Compared before the figure is stored below: a first figure counts as a change, the same
    // figure on the next day does not.
    news.changed = entry.gateway != figure;
    news.line = entry.told_fallback ? MarginNews::Line::Back : MarginNews::Line::None;
    news.text = entry.told_fallback
                    ? "Initial margin of " + sym + " from IB Gateway again: " + usd_text(*figure)
                    : "Initial margin of " + sym + " from IB Gateway's " + order + ": " +
                          usd_text(*figure) + " (the table's is " + usd_text(entry.table) + ")";
    entry.gateway = figure;
    entry.told_fallback = false;
    return news;
  }
  news.changed = entry.gateway.has_value();
  // Only the first fallback in a row gets a host line; a repeat on the next day is a diagnostic.
  news.line = entry.told_fallback ? MarginNews::Line::None : MarginNews::Line::Fallback;
  news.text = "Initial margin of " + sym + " from the bridge's table (" + usd_text(entry.table) +
              "): IB Gateway's " + order + " gave none (" + why + ")";
  entry.gateway.reset();
  entry.told_fallback = true;
  return news;
}

std::optional<MarginNews> GatewayMargins::on_answer(long order_id, const tws::OrderState& state) {
  std::lock_guard guard(_lock);
  std::string sym;
  Entry* entry = _asking(order_id, &sym);
  if (entry == nullptr) return std::nullopt;
  const WhatIfFigure figure = what_if_initial_margin(state, entry->table);
  if (const double* value = std::get_if<double>(&figure)) return _decide(sym, *entry, *value, "");
  return _decide(sym, *entry, std::nullopt, std::get<std::string>(figure));
}

std::optional<MarginNews> GatewayMargins::on_error(long order_id, int code,
                                                   const std::string& text) {
  // IB numbers its warnings 2100..2199: the answer may still come after one.
  const OrderErrorClass cls = classify_order_error(code);
  // The ask stays pending after these codes, so `expire` still bounds the wait.
  if (cls == OrderErrorClass::Warning || cls == OrderErrorClass::Acknowledgement ||
      (code >= 2100 && code < 2200)) {
    return std::nullopt;
  }
  std::lock_guard guard(_lock);
  std::string sym;
  Entry* entry = _asking(order_id, &sym);
  if (entry == nullptr) return std::nullopt;
  return _decide(sym, *entry, std::nullopt, "error " + std::to_string(code) + ": " + text);
}

std::vector<MarginNews> GatewayMargins::expire(double now) {
  std::vector<MarginNews> out;
  std::lock_guard guard(_lock);
  for (auto& [sym, entry] : _entries) {
    // The limit itself counts as expired: asked at 100.0, an ask still waits at 109.9 and ends at
    // 110.0.
    if (!entry.pending || now - entry.asked_at < WHAT_IF_ANSWER_LIMIT) continue;
    out.push_back(_decide(
        sym, entry, std::nullopt,
        "no answer within " + std::to_string(static_cast<int>(WHAT_IF_ANSWER_LIMIT)) + " s"));
  }
  return out;
}

void GatewayMargins::on_connection_closed() {
  std::lock_guard guard(_lock);
  // Figures and settled days are kept, so after a reconnection on the same day only symbols
  // without an outcome are asked.
  for (auto& [sym, entry] : _entries) entry.pending = false;
}

}  // namespace quillon
