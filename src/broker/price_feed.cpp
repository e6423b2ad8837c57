// The last-price feed of QuillonApp: one market-data subscription per enabled contract
// (request ID 100 + its index in CONTRACTS), and the last-price ticks (live type 4 or delayed type
// 68, one store and one throttle) that keep _last_prices and write at most one `tick` line per
// symbol per second of the monotonic clock.
// _subscribe_ticks: main thread, during connection set-up. tickPrice: reader thread; its whole
// body is one critical section under `_lock`, the tick line written inside it.
#include <cmath>
#include <vector>

#include "broker/messages.h"
#include "broker/quillon_app.h"
#include "config/contract.h"
#include "config/instruments.h"

namespace quillon {

namespace {

constexpr int DELAYED_MARKET_DATA = 3;
constexpr int LAST_PRICE_TICK = 4;
// What an account without a live subscription (paper accounts among them) is sent in its place.
constexpr int DELAYED_LAST_PRICE_TICK = 68;
constexpr double TICK_INTERVAL = 1.0;  // seconds between two tick lines of one symbol

}  // namespace

void QuillonApp::_subscribe_ticks() {
  reqMarketDataType(DELAYED_MARKET_DATA);
  const auto& contracts = _settings.CONTRACTS;
  for (std::size_t i = 0; i < contracts.size(); ++i) {
    const std::string& sym = contracts[i];
    // A symbol without a description is skipped; its index stays used up.
    if (find_contract_spec(sym) == nullptr) continue;
    const tws::Contract contract = _make_contract(sym, _clock);
    const long req_id = _tick_req_id_base + static_cast<long>(i);
    {
      std::lock_guard guard(_lock);
      _req_map[req_id] = sym;
    }
    reqMktData(req_id, contract, "", false, false, {});
  }
}

void QuillonApp::tickPrice(long tickerId, int field, double price,
                           const tws::TickAttrib& /*attrib*/) {
  if (field != LAST_PRICE_TICK && field != DELAYED_LAST_PRICE_TICK) return;
  // An infinite price or IB's unset marker is no price either.
  if (!(price > 0.0) || !std::isfinite(price) || price == tws::UNSET_DOUBLE) return;
  std::lock_guard guard(_lock);
  const auto entry = _req_map.find(tickerId);
  if (entry == _req_map.end()) return;
  const std::string& sym = entry->second;
  _last_prices[sym] = price;
  const double now = _clock.monotonic_seconds();
  const auto last = _last_tick_emit.find(sym);
  if (last == _last_tick_emit.end() || now - last->second >= TICK_INTERVAL) {
    _last_tick_emit[sym] = now;
    _emit(tick_message(sym, price));
  }
}

}  // namespace quillon
