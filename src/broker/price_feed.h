// The last-price feed: one market-data subscription per enabled contract (request ID 100 + its
// index in CONTRACTS) in the front month, one more per contract each time the front month moves
// while connected (the held month's stays, its ticks kept as that month's price and never lined),
// and the last-price ticks (live type 4 or delayed type 68, one store and one throttle) that keep
// the last price of each symbol and month, with when it came, and allow at most one `tick` line
// per symbol per second of the monotonic clock. A price the throttle held back is written at the
// end of that second (due_ticks), so that the newest price after a burst does not wait for the
// next tick.
// Lock: its own mutex `_lock` guards the request map and its months, the last prices and the
// throttle; nothing is called while it is held. on_tick runs on the reader thread, restart on the
// main thread at start-up and on the watch thread after a reconnection, due_ticks and roll_to on
// the watch thread, last_price and last_seen on the main thread.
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
// The subscriptions of the n-th move of the front month within one connection: 100 + 1000 n +
// the index in CONTRACTS, so that no two months share a request ID.
inline constexpr long ROLL_REQ_ID_STRIDE = 1000;

// A last price and when it came, in monotonic seconds.
struct SeenPrice {
  double price = 0.0;
  double at = 0.0;
};

class PriceFeed {
 public:
  PriceFeed(std::vector<std::string> contracts, Clock& clock)
      : _contracts(std::move(contracts)), _clock(clock) {}
  PriceFeed(const PriceFeed&) = delete;
  PriceFeed& operator=(const PriceFeed&) = delete;

  // A new connection: the request map names the enabled contracts that have a description, by
  // request ID (a symbol without one is skipped; its index stays used up). Returns the map's
  // entries, to be subscribed in that order, each in `month` ("YYYYMM"; "" when not said), the
  // month whose ticks are lined from now on.
  std::vector<std::pair<long, std::string>> restart(const std::string& month = "");
  // The front month is now `month`: a new request ID for each enabled contract subscribed in
  // another month, to be subscribed in `month`; the older subscriptions stay mapped (their ticks
  // update that month's price only). Nothing when every contract is in `month` already.
  std::vector<std::pair<long, std::string>> roll_to(const std::string& month);
  // The month whose ticks are lined ("" before the first connection or when not said).
  std::string front_month() const;
  // A request ID of one of the feed's subscriptions on this connection.
  bool has_request(long req_id) const;
  // The symbol of that subscription, if it is one.
  std::optional<std::string> symbol_of(long req_id) const;
  // A tick. The `tick` line to write when it is a last price of a subscribed symbol whose
  // throttle allows one, else nullopt; the last price is kept either way.
  std::optional<json::Value> on_tick(long ticker_id, int field, double price);
  // The `tick` lines of prices the throttle held back whose second has ended, one per symbol with
  // the newest price; each counts as that symbol's line for the throttle. Called at the session
  // watch's interval.
  std::vector<json::Value> due_ticks();
  // The last price the feed saw for `sym` in its front month, if any.
  std::optional<double> last_price(const std::string& sym) const;
  // The last price of `sym` in `month` and when it came, if any.
  std::optional<SeenPrice> last_seen(const std::string& sym, const std::string& month) const;

 private:
  const std::vector<std::string> _contracts;
  Clock& _clock;
  mutable std::mutex _lock;
  // Request ID to symbol, and to the month it names; under `_lock`.
  std::map<long, std::string> _req_map;
  std::map<long, std::string> _req_month;
  // The month of the newest subscriptions, and how often it moved on this connection; under
  // `_lock`.
  std::string _front;
  long _rolls = 0;
  // Every subscribed month's last price by (symbol, month); under `_lock`.
  std::map<std::pair<std::string, std::string>, SeenPrice> _seen;
  // Under `_lock`.
  std::map<std::string, double> _last_prices;
  // Monotonic seconds of each symbol's last tick line; under `_lock`.
  std::map<std::string, double> _last_tick_emit;
  // The newest price of each symbol that the throttle held back and no line has carried yet;
  // under `_lock`.
  std::map<std::string, double> _held_back;
};

// reqMarketDataType(3), then one reqMktData per entry of the feed's restarted request map, in the
// front month of the clock's date; a request our client refused is logged (refused_request.h)
// and the others still go out. Sends requests: never called while a lock is held.
void subscribe_ticks(PriceFeed& feed, tws::EClient& client, Clock& clock, Output& out);
// When the front month of the clock's date is not the feed's: one diagnostic and one reqMktData
// per contract in the new month (the held month's subscription stays). Watch thread, no lock held.
void follow_front_month(PriceFeed& feed, tws::EClient& client, Clock& clock, Output& out);

}  // namespace quillon
