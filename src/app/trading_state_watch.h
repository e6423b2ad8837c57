// The trading-state watch: its own thread reads the person's trading state from the journal file
// every POLL_INTERVAL (a read-only connection of its own, so it never waits for the journal's
// writer and the reader thread never waits for it), gives it and the clock to the trading gate,
// and tells each change through `announce`. A flatten request that grew while it ran is handed to
// `flatten` (which serializes itself with the signals), again at each poll until it could run.
// Threads: start() and stop() on the main thread; the poll on the watch's own thread;
// orders_sent_today on the session's connection steps. Lock: `_db_mutex` guards the connection;
// the other fields are the watch thread's own. Nothing is called while `_db_mutex` is held.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "broker/event.h"
#include "host/clock.h"
#include "host/output.h"
#include "journal/sqlite_db.h"
#include "orders/trading_gate.h"

namespace quillon {

inline constexpr std::chrono::milliseconds POLL_INTERVAL{200};

class TradingStateWatch {
 public:
  struct Hooks {
    std::function<void(const StateLine&)> announce;
    std::function<bool()> flatten;  // false: could not run now, asked again at the next poll
  };
  // `path` nullopt: no journal; only the clock is watched (the day's limits end at 18:00 New
  // York all the same).
  TradingStateWatch(std::optional<std::string> path, TradingGate& gate, const Clock& clock,
                    Output& out, Hooks hooks);
  ~TradingStateWatch() { stop(); }
  TradingStateWatch(const TradingStateWatch&) = delete;
  TradingStateWatch& operator=(const TradingStateWatch&) = delete;

  // Opens the connection and reads the state once, so that the gate starts in it (its line is
  // the host's status in place of "running"); a flatten asked for before the start is not acted
  // on. Then starts the thread. A journal that cannot be read is one diagnostic, and the gate
  // stays active until a poll reads it.
  void start();
  // Ends the thread (after a flatten under way).
  void stop();

  // The orders journaled as sent by this account and client ID since the trading day began; 0
  // when the journal cannot say.
  std::int64_t orders_sent_today(const std::string& account, long client_id);

 private:
  void _loop();
  void _poll(bool first);

  const std::optional<std::string> _path;
  TradingGate& _gate;
  const Clock& _clock;
  Output& _out;
  const Hooks _hooks;
  std::mutex _db_mutex;
  std::unique_ptr<journal::Db> _db;  // under _db_mutex; nullptr until opened
  // The watch thread's own (start() sets them before the thread exists).
  std::int64_t _flatten_seen = 0;
  bool _flatten_due = false;
  bool _flatten_waiting = false;  // told once that it waits for the connection
  bool _read_failing = false;
  Event _stop;
  std::thread _thread;
};

}  // namespace quillon
