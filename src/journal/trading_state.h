// The trading state a person sets from a terminal (`quillon halt`, `resume`), kept in the journal
// file so that it holds across restarts of the bridge and reaches a running bridge, which reads it
// again every poll. One row in its own table, `trading_state`; a missing row is "active". A flatten
// request is a counter: each `halt --flatten` adds one, and a bridge acts on an increase it saw
// while running. Free functions over a connection the caller owns and uses on one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/clock.h"
#include "journal/sqlite_db.h"

namespace quillon::journal {

// What the person asked for. The bridge's own limits (the day's loss, the order cap) add a
// reducing state of their own on top; they are not kept here.
enum class TradingMode { Active, Reducing, Halted };

// "active", "reducing", "halted": the words of the table and of `quillon state`.
std::string_view mode_word(TradingMode mode);
std::optional<TradingMode> mode_from_word(std::string_view word);

struct CommandedState {
  TradingMode mode = TradingMode::Active;
  std::int64_t flatten_requests = 0;    // grows by one with each `halt --flatten`
  std::optional<UtcMicros> changed_at;  // nullopt: never set
};

// The migration step that adds the table (journal_schema.cpp runs it in order).
extern const char* const TRADING_STATE_TABLE;

// The row, or the default (active, no flatten) when none was ever written. Throws SqliteError.
CommandedState read_trading_state(Db& db);

// Sets the mode (and adds a flatten request when `flatten`), in one write transaction. Throws
// SqliteError.
void write_trading_state(Db& db, TradingMode mode, bool flatten, UtcMicros now);

// The orders of this account and client ID journaled as sent at or after `since`.
std::int64_t orders_sent_since(Db& db, const std::string& account, long client_id, UtcMicros since);

}  // namespace quillon::journal
