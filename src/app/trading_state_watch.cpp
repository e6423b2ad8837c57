#include "app/trading_state_watch.h"

#include <exception>
#include <optional>

#include "journal/journal_open.h"
#include "journal/trading_state.h"

namespace quillon {

TradingStateWatch::TradingStateWatch(std::optional<std::string> path, TradingGate& gate,
                                     const Clock& clock, Output& out, Hooks hooks)
    : _path(std::move(path)), _gate(gate), _clock(clock), _out(out), _hooks(std::move(hooks)) {}

void TradingStateWatch::start() {
  _poll(true);
  _thread = std::thread([this] { _loop(); });
}

void TradingStateWatch::stop() {
  _stop.set();
  if (_thread.joinable()) _thread.join();
}

void TradingStateWatch::_loop() {
  while (!_stop.wait_for(POLL_INTERVAL)) _poll(false);
}

void TradingStateWatch::_poll(bool first) {
  std::optional<journal::CommandedState> state;
  std::string failure;
  if (_path) {
    std::lock_guard lock(_db_mutex);
    try {
      if (!_db) _db = journal::open_journal_read_only(*_path);
      state = journal::read_trading_state(*_db);
    } catch (const std::exception& e) {
      // A file replaced under the bridge is read anew at the next poll.
      _db.reset();
      failure = e.what();
    }
  }
  const UtcMicros now = _clock.utc_now();
  if (!_path) {
    // No journal: no person's state to read.
  } else if (!state) {
    if (!_read_failing) {
      _out.log("Trading state cannot be read from the journal (" + failure +
               "); the last state read holds");
    }
    _read_failing = true;
  } else {
    if (_read_failing) _out.log("Trading state is read from the journal again");
    _read_failing = false;
    const std::optional<StateLine> line = _gate.on_commanded(state->mode, now);
    // At start-up the state is told in place of the first "running".
    if (line && !first) _hooks.announce(*line);
    if (first) {
      _flatten_seen = state->flatten_requests;
    } else if (state->flatten_requests > _flatten_seen) {
      _flatten_seen = state->flatten_requests;
      _flatten_due = true;
    }
  }
  // Not at start-up: the time zone's rules are read on a thread of their own meanwhile, and the
  // day's counts begin with the first event of the day anyway.
  if (first) return;
  if (const std::optional<StateLine> line = _gate.on_time(now)) _hooks.announce(*line);
  if (_flatten_due) {
    if (_hooks.flatten()) {
      _flatten_due = false;
      _flatten_waiting = false;
    } else if (!_flatten_waiting) {
      _flatten_waiting = true;
      _out.log("Flattening waits until the bridge is connected and knows its positions");
    }
  }
}

std::int64_t TradingStateWatch::orders_sent_today(const std::string& account, long client_id) {
  const TradingDay day = trading_day_of(_clock.utc_now());
  if (!_path) return 0;
  std::lock_guard lock(_db_mutex);
  try {
    if (!_db) _db = journal::open_journal_read_only(*_path);
    return journal::orders_sent_since(*_db, account, client_id, day.start);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace quillon
