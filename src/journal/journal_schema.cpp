#include "journal/journal_schema.h"

#include <string>

#include "journal/trading_state.h"

namespace quillon::journal {

// Side texts are stored as the gateway reports them ("BOT" / "SLD" for executions, "BUY" /
// "SELL" for orders); a realized P&L the gateway marks as not available is NULL.
const std::vector<const char*> MIGRATIONS = {
    // 1: executions, commission reports, orders sent and their statuses, refused signals.
    R"sql(
CREATE TABLE executions (
  account TEXT NOT NULL,
  exec_id TEXT NOT NULL,
  time_us INTEGER NOT NULL,
  client_id INTEGER NOT NULL,
  order_id INTEGER NOT NULL,
  perm_id INTEGER NOT NULL,
  symbol TEXT NOT NULL,
  contract_month TEXT NOT NULL,
  side TEXT NOT NULL,
  qty REAL NOT NULL,
  price REAL NOT NULL,
  fill_line_written INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account, exec_id)
) WITHOUT ROWID;
CREATE INDEX executions_by_time ON executions (account, time_us);
CREATE TABLE commissions (
  account TEXT NOT NULL,
  exec_id TEXT NOT NULL,
  commission REAL,
  realized_pnl REAL,
  PRIMARY KEY (account, exec_id)
) WITHOUT ROWID;
CREATE TABLE orders_sent (
  account TEXT NOT NULL,
  client_id INTEGER NOT NULL,
  order_id INTEGER NOT NULL,
  perm_id INTEGER NOT NULL DEFAULT 0,
  parent_id INTEGER NOT NULL DEFAULT 0,
  oca_group TEXT NOT NULL DEFAULT '',
  symbol TEXT NOT NULL,
  contract_month TEXT NOT NULL,
  order_type TEXT NOT NULL,
  side TEXT NOT NULL,
  qty REAL NOT NULL,
  limit_price REAL,
  stop_price REAL,
  time_condition TEXT NOT NULL DEFAULT '',
  role TEXT NOT NULL DEFAULT '',
  bracket_id INTEGER NOT NULL DEFAULT 0,
  sent_us INTEGER NOT NULL,
  PRIMARY KEY (account, client_id, order_id)
) WITHOUT ROWID;
CREATE INDEX orders_by_perm_id ON orders_sent (account, perm_id);
CREATE INDEX orders_by_time ON orders_sent (account, sent_us);
CREATE TABLE order_statuses (
  account TEXT NOT NULL,
  client_id INTEGER NOT NULL,
  order_id INTEGER NOT NULL,
  time_us INTEGER NOT NULL,
  status TEXT NOT NULL,
  filled REAL NOT NULL,
  remaining REAL NOT NULL,
  avg_fill_price REAL NOT NULL,
  detail TEXT NOT NULL DEFAULT ''
);
CREATE INDEX order_statuses_by_order ON order_statuses (account, client_id, order_id);
CREATE TABLE refusals (
  account TEXT NOT NULL,
  time_us INTEGER NOT NULL,
  line TEXT NOT NULL,
  reason TEXT NOT NULL
);
CREATE INDEX refusals_by_time ON refusals (account, time_us);
CREATE TABLE journal_info (
  created_us INTEGER NOT NULL
);
)sql",
    // 2: orders that ended while no bridge saw them (a bracket exit filled or cancelled with no
    // bridge connected, whose execution the gateway no longer listed), once each. `filled` 1: the
    // position shows a fill whose price and P&L are not known, so the months from `last_seen_us`
    // to `found_us` have no known realized P&L.
    R"sql(
CREATE TABLE unseen_ends (
  account TEXT NOT NULL,
  client_id INTEGER NOT NULL,
  order_id INTEGER NOT NULL,
  bracket_id INTEGER NOT NULL DEFAULT 0,
  role TEXT NOT NULL,
  symbol TEXT NOT NULL,
  filled INTEGER NOT NULL,
  last_seen_us INTEGER NOT NULL,
  found_us INTEGER NOT NULL,
  what TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (account, client_id, order_id)
) WITHOUT ROWID;
CREATE INDEX unseen_ends_by_time ON unseen_ends (account, found_us);
)sql",
    // 3: the trading state a person sets (`quillon halt`, `resume`).
    TRADING_STATE_TABLE,
};

std::int64_t schema_version() {
  return static_cast<std::int64_t>(MIGRATIONS.size());
}

NewerSchema::NewerSchema(std::int64_t found_version, std::int64_t known)
    : std::runtime_error("it was written by a newer quillon (schema version " +
                         std::to_string(found_version) + ", this one knows " +
                         std::to_string(known) + ")"),
      found(found_version) {}

void migrate(Db& db, UtcMicros now, const std::vector<const char*>& migrations) {
  const auto target = static_cast<std::int64_t>(migrations.size());
  // The version is read inside the write transaction, so two bridges starting on one new file
  // do not both run the same migration.
  Transaction t(db);
  const std::int64_t found = db.query_int("PRAGMA user_version");
  if (found > target) throw NewerSchema(found, target);
  if (found == target) return;  // nothing to do; the destructor ends the transaction
  for (std::int64_t v = found; v < target; ++v) {
    db.exec(migrations[static_cast<std::size_t>(v)]);
  }
  if (found == 0) {
    // When this file began: a month that started before it is not wholly in it.
    Statement s(db, "INSERT INTO journal_info (created_us) VALUES (?1)");
    s.bind(1, static_cast<std::int64_t>(now.time_since_epoch().count())).run();
  }
  // A pragma takes no bound parameter; the number comes from our own table, not from input.
  db.exec(("PRAGMA user_version = " + std::to_string(target)).c_str());
  t.commit();
}

}  // namespace quillon::journal
