/*
 * Stores the commanded mode and flatten counter as a single row, and counts journaled orders for
 * one account and client. Writes go through an upsert in a transaction of their own, while reads
 * turn the row back into a CommandedState. Times cross the database boundary as integer
 * microseconds since the epoch.
 */
#include "journal/trading_state.h"

namespace quillon::journal {
namespace {

std::int64_t micros(UtcMicros t) {
  return static_cast<std::int64_t>(t.time_since_epoch().count());
}

}  // namespace

// One row at most (id 1). Its own table, so that no older table changes shape and an older file
// only gains it.
const char* const TRADING_STATE_TABLE = R"sql(
CREATE TABLE trading_state (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  mode TEXT NOT NULL,
  flatten_requests INTEGER NOT NULL DEFAULT 0,
  changed_us INTEGER NOT NULL
);
)sql";

std::string_view mode_word(TradingMode mode) {
  switch (mode) {
    case TradingMode::Active:
      return "active";
    case TradingMode::Reducing:
      return "reducing";
    case TradingMode::Halted:
      return "halted";
  }
  // Reached only by a value outside the enum, which gets the most restrictive word.
  return "halted";
}

std::optional<TradingMode> mode_from_word(std::string_view word) {
  // Searching through mode_word keeps both directions in step; the match is exact, case included.
  for (TradingMode m : {TradingMode::Active, TradingMode::Reducing, TradingMode::Halted}) {
    if (mode_word(m) == word) return m;
  }
  return std::nullopt;
}

CommandedState read_trading_state(Db& db) {
  CommandedState state;
  Statement s(db, "SELECT mode, flatten_requests, changed_us FROM trading_state WHERE id = 1");
  if (!s.step()) return state;
  // A word this program does not know was written by a newer one: the safe reading is halted.
  state.mode = mode_from_word(s.column_text(0)).value_or(TradingMode::Halted);
  state.flatten_requests = s.column_int(1);
  state.changed_at = UtcMicros(std::chrono::microseconds(s.column_int(2)));
  return state;
}

void write_trading_state(Db& db, TradingMode mode, bool flatten, UtcMicros now) {
  // Begins its own transaction, so the caller must not have one open on db. Declared before the
  // statement, it outlives it: on an exception the statement is finalized first, then the rollback
  // runs.
  Transaction t(db);
  Statement s(db,
              "INSERT INTO trading_state (id, mode, flatten_requests, changed_us) "
              "VALUES (1, ?1, ?2, ?3) ON CONFLICT (id) DO UPDATE SET mode = excluded.mode, "
              "flatten_requests = flatten_requests + ?2, changed_us = excluded.changed_us");
  // Mode and time are replaced, but ?2 is added to the stored counter: at 2, a flatten gives 3 and
  // a plain mode change leaves 2. The first write inserts ?2 itself.
  s.bind(1, mode_word(mode))
      .bind(2, static_cast<std::int64_t>(flatten ? 1 : 0))
      .bind(3, micros(now));
  s.run();
  t.commit();
}

std::int64_t orders_sent_since(Db& db, const std::string& account, long client_id,
                               UtcMicros since) {
  Statement s(db,
              "SELECT count(*) FROM orders_sent WHERE account = ?1 AND sent_us >= ?2 AND "
              "client_id = ?3");
  s.bind(1, std::string_view(account))
      .bind(2, micros(since))
      .bind(3, static_cast<std::int64_t>(client_id));
  // count(*) yields a row even when nothing matches, so no orders reads as 0.
  return s.step() ? s.column_int(0) : 0;
}

}  // namespace quillon::journal
