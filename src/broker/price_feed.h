// The last-price feed: one market-data subscription per enabled contract (request ID 100 + its
// index in CONTRACTS), and the last-price ticks (live type 4 or delayed type 68, one store and one
// throttle) that keep the last price of each symbol and allow at most one `tick` line per symbol
// per second of the monotonic clock. A price the throttle held back is written at the end of that
// second (due_ticks), so that the newest price after a burst does not wait for the next tick.
// Lock: its own mutex `_lock` guards the request map, the last prices and the throttle; nothing is
// called while it is held. on_tick runs on the reader thread, restart on the main thread at
// start-up and on the watch thread after a reconnection, due_ticks on the watch thread, last_price
// on the main thread.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/clock.h"
#include "host/json.h"
#include "host/output.h"
#include "tws/eclient.h"

namespace quillon {

inline constexpr long TICK_REQ_ID_BASE = 100;

class PriceFeed {
 public:
  PriceFeed(std::vector<std::string> contracts, Clock& clock)
      : _contracts(std::move(contracts)), _clock(clock) {}
  PriceFeed(const PriceFeed&) = delete;
  PriceFeed& operator=(const PriceFeed&) = delete;

  // A new connection: the request map names the enabled contracts that have a description, by
  // request ID (a symbol without one is skipped; its index stays used up). Returns the map's
  // entries, to be subscribed in that order.
  std::vector<std::pair<long, std::string>> restart();
  // A tick. The `tick` line to write when it is a last price of a subscribed symbol whose
  // throttle allows one, else nullopt; the last price is kept either way.
  std::optional<json::Value> on_tick(long ticker_id, int field, double price);
  // The `tick` lines of prices the throttle held back whose second has ended, one per symbol with
  // the newest price; each counts as that symbol's line for the throttle. Called at the session
  // watch's interval.
  std::vector<json::Value> due_ticks();
  // The last price the feed saw for `sym`, if any.
  std::optional<double> last_price(const std::string& sym) const;

 private:
  const std::vector<std::string> _contracts;
  Clock& _clock;
  mutable std::mutex _lock;
  // Request ID to symbol; under `_lock`.
  std::map<long, std::string> _req_map;
  // Under `_lock`.
  std::map<std::string, double> _last_prices;
  // Monotonic seconds of each symbol's last tick line; under `_lock`.
  std::map<std::string, double> _last_tick_emit;
  // The newest price of each symbol that the throttle held back and no line has carried yet;
  // under `_lock`.
  std::map<std::string, double> _held_back;
};

// reqMarketDataType(3), then one reqMktData per entry of the feed's restarted request map; a
// request our client refused is logged (refused_request.h) and the others still go out. Sends
// requests: never called while a lock is held.
void subscribe_ticks(PriceFeed& feed, tws::EClient& client, Clock& clock, Output& out);

}  // namespace quillon
