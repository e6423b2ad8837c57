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
    // 4: an index for every read that grows with the file, each led by its most selective column
    // (the reads mark `+account`: a file holds few accounts, and without statistics the planner
    // would take the account alone for selective); `ended` on each order sent, 1 once a final
    // status of it is journaled, so that the orders still working are found without reading every
    // order ever sent; whether a bridge has closed the file cleanly.
    R"sql(
CREATE INDEX executions_by_time_only ON executions (time_us);
CREATE INDEX executions_without_line ON executions (client_id, time_us) WHERE fill_line_written = 0;
DROP INDEX orders_by_perm_id;
CREATE INDEX orders_by_perm_id_time ON orders_sent (perm_id, sent_us);
CREATE INDEX orders_by_bracket ON orders_sent (bracket_id);
CREATE INDEX orders_by_time_only ON orders_sent (sent_us);
CREATE INDEX refusals_by_time_only ON refusals (time_us);
CREATE INDEX executions_by_order ON executions (order_id, client_id);
CREATE INDEX executions_by_perm_id ON executions (perm_id);
ALTER TABLE orders_sent ADD COLUMN ended INTEGER NOT NULL DEFAULT 0;
UPDATE orders_sent SET ended = 1 WHERE EXISTS (SELECT 1 FROM order_statuses s
  WHERE s.account = orders_sent.account AND s.client_id = orders_sent.client_id
  AND s.order_id = orders_sent.order_id
  AND s.status IN ('Filled', 'Cancelled', 'ApiCancelled', 'Inactive'));
CREATE INDEX orders_working ON orders_sent (ended, account, client_id, sent_us);
ALTER TABLE journal_info ADD COLUMN closed_cleanly INTEGER NOT NULL DEFAULT 0;
)sql",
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
