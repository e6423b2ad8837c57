/*
 * Turns market-data ticks into throttled `tick` lines and keeps the newest price by symbol and
 * month. Request IDs link the two halves: restart() or roll_to() first maps each ID under the
 * lock, then the free functions send the requests with the lock released, so on_tick() can already
 * place the first answer. A price that on_tick() holds back waits for due_ticks(), which has to be
 * called regularly for it to be written.
 */
#include "broker/price_feed.h"

#include <cmath>

#include "broker/refused_request.h"
#include "config/contract.h"
#include "config/instruments.h"
#include "host/messages.h"

namespace quillon {

namespace {

constexpr int DELAYED_MARKET_DATA = 3;
constexpr int LAST_PRICE_TICK = 4;
// What an account without a live subscription (paper accounts among them) is sent in its place.
constexpr int DELAYED_LAST_PRICE_TICK = 68;
constexpr double TICK_INTERVAL = 1.0;  // seconds between two tick lines of one symbol

}  // namespace

std::vector<std::pair<long, std::string>> PriceFeed::restart(const std::string& month) {
  std::vector<std::pair<long, std::string>> subscriptions;
  const auto& contracts = _contracts;
  std::lock_guard guard(_lock);
  // IDs of the former connection are dropped, those of its rolls included; `_seen` and the
  // throttle times carry over.
  _req_map.clear();
  _req_month.clear();
  _rolls = 0;
  // A last price of another month is not this month's.
  if (month != _front) _last_prices.clear();
  _front = month;
  for (std::size_t i = 0; i < contracts.size(); ++i) {
    const std::string& sym = contracts[i];
    // A symbol without a description is skipped; its index stays used up.
    if (find_contract_spec(sym) == nullptr) continue;
    // With the second of three symbols lacking a description, the IDs are 100 and 102.
    const long req_id = TICK_REQ_ID_BASE + static_cast<long>(i);
    _req_map[req_id] = sym;
    _req_month[req_id] = month;
    subscriptions.emplace_back(req_id, sym);
  }
  return subscriptions;
}

std::vector<std::pair<long, std::string>> PriceFeed::roll_to(const std::string& month) {
  std::vector<std::pair<long, std::string>> subscriptions;
  std::lock_guard guard(_lock);
  // With an empty map there is no subscription to move, and `_front` is left for restart() to set.
  if (month == _front || _req_map.empty()) return subscriptions;
  ++_rolls;
  _front = month;
  _last_prices.clear();
  // A held-back price belongs to the old month; due_ticks() would otherwise write it as the new
  // month's.
  _held_back.clear();
  for (std::size_t i = 0; i < _contracts.size(); ++i) {
    if (find_contract_spec(_contracts[i]) == nullptr) continue;
    // On the first roll the symbol at index 2 gets 100 + 1000 * 1 + 2 = 1102, while its old ID 102
    // stays mapped.
    const long req_id = TICK_REQ_ID_BASE + ROLL_REQ_ID_STRIDE * _rolls + static_cast<long>(i);
    _req_map[req_id] = _contracts[i];
    _req_month[req_id] = month;
    subscriptions.emplace_back(req_id, _contracts[i]);
  }
  return subscriptions;
}

std::string PriceFeed::front_month() const {
  std::lock_guard guard(_lock);
  return _front;
}

bool PriceFeed::has_request(long req_id) const {
  std::lock_guard guard(_lock);
  return _req_map.count(req_id) != 0;
}

std::optional<std::string> PriceFeed::symbol_of(long req_id) const {
  std::lock_guard guard(_lock);
  const auto it = _req_map.find(req_id);
  if (it == _req_map.end()) return std::nullopt;
  return it->second;
}

std::optional<json::Value> PriceFeed::on_tick(long ticker_id, int field, double price) {
  if (field != LAST_PRICE_TICK && field != DELAYED_LAST_PRICE_TICK) return std::nullopt;
  // An infinite price or IB's unset marker is no price either.
  if (!(price > 0.0) || !std::isfinite(price) || price == tws::UNSET_DOUBLE) return std::nullopt;
  std::lock_guard guard(_lock);
  const auto entry = _req_map.find(ticker_id);
  if (entry == _req_map.end()) return std::nullopt;
  const std::string& sym = entry->second;
  // Both maps are filled together, so an ID found in `_req_map` has a month here and the lookup
  // inserts nothing.
  const std::string& month = _req_month[ticker_id];
  const double now = _clock.monotonic_seconds();
  _seen[{sym, month}] = SeenPrice{price, now};
  // The held month's price is kept for its own sake; the host's lines follow the front month.
  if (month != _front) return std::nullopt;
  _last_prices[sym] = price;
  const auto last = _last_tick_emit.find(sym);
  // With a line written at 10.0, prices at 10.4 and 10.7 are held back, the second replacing the
  // first, and due_ticks() can write the later one from 11.0 on.
  if (last == _last_tick_emit.end() || now - last->second >= TICK_INTERVAL) {
    _last_tick_emit[sym] = now;
    // An older held-back price must go, or due_ticks() would write it after this newer one.
    _held_back.erase(sym);
    return tick_message(sym, price);
  }
  _held_back[sym] = price;
  return std::nullopt;
}

std::vector<json::Value> PriceFeed::due_ticks() {
  std::vector<json::Value> lines;
  std::lock_guard guard(_lock);
  const double now = _clock.monotonic_seconds();
  for (auto it = _held_back.begin(); it != _held_back.end();) {
    // A price is held back only after a line of its symbol, so this entry exists already.
    double& emitted = _last_tick_emit[it->first];
    if (now - emitted < TICK_INTERVAL) {
      ++it;
      continue;
    }
    emitted = now;
    lines.push_back(tick_message(it->first, it->second));
    it = _held_back.erase(it);
  }
  return lines;
}

std::optional<double> PriceFeed::last_price(const std::string& sym) const {
  std::lock_guard guard(_lock);
  const auto it = _last_prices.find(sym);
  if (it == _last_prices.end()) return std::nullopt;
  return it->second;
}

std::optional<SeenPrice> PriceFeed::last_seen(const std::string& sym,
                                              const std::string& month) const {
  std::lock_guard guard(_lock);
  const auto it = _seen.find({sym, month});
  if (it == _seen.end()) return std::nullopt;
  return it->second;
}

namespace {

// One reqMktData per subscription, each contract in `month`.
void subscribe(const std::vector<std::pair<long, std::string>>& subscriptions,
               const std::string& month, tws::EClient& client, Clock& clock, Output& out) {
  for (const auto& [req_id, sym] : subscriptions) {
    tws::Contract contract = _make_contract(sym, clock);
    contract.lastTradeDateOrContractMonth = month;
    log_refused(out, req_id, client.reqMktData(req_id, contract, "", false, false, {}));
  }
}

}  // namespace

void subscribe_ticks(PriceFeed& feed, tws::EClient& client, Clock& clock, Output& out) {
  // Sent first so that it covers the subscriptions below; -1 because the call carries no request
  // ID.
  log_refused(out, -1, client.reqMarketDataType(DELAYED_MARKET_DATA));
  const std::string month = _front_month(clock.local_date());
  subscribe(feed.restart(month), month, client, clock, out);
}

void follow_front_month(PriceFeed& feed, tws::EClient& client, Clock& clock, Output& out) {
  const std::string month = _front_month(clock.local_date());
  // Read before roll_to(), which overwrites the month that the log line names as the old one.
  const std::string before = feed.front_month();
  const auto subscriptions = feed.roll_to(month);
  if (subscriptions.empty()) return;
  out.log("Front month now " + month + " (was " + before + "): market data for " + month +
          " requested; the " + before + " subscriptions stay for positions held there");
  subscribe(subscriptions, month, client, clock, out);
}

}  // namespace quillon
