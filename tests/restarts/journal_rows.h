// What a running bridge's journal file holds, read through a connection of the test's own, for
// the restart tests that kill the bridge: the trader only queues an order's row after its
// placeOrder, and a fill line's mark after the line is written; the journal's writer thread
// commits them later, so a kill -9 right after the gateway has the order or the host has the line
// may leave them out of the file. One test thread.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "faults/fault_rig.h"
#include "journal/sqlite_db.h"

namespace quillon::faults {

// Waits (within the rig's bound) until `count_sql`, with ?1 and ?2 bound to `a` and `b`, counts
// `expected` rows in the journal at `path`.
inline bool wait_journal_count(const std::string& path, const char* count_sql, std::int64_t a,
                               std::int64_t b, std::int64_t expected) {
  return eventually([&] {
    try {
      journal::Db db(path, SQLITE_OPEN_READWRITE);
      db.set_busy_timeout(1000);
      journal::Statement count(db, count_sql);
      count.bind(1, a).bind(2, b);
      return count.step() && count.column_int(0) == expected;
    } catch (const journal::SqliteError&) {
      return false;  // the bridge's writer holds the file for a moment: asked again
    }
  });
}

// The sent orders `first` to `last` are in the journal.
inline bool wait_journal_orders(const std::string& path, long first, long last) {
  return wait_journal_count(path,
                            "SELECT COUNT(*) FROM orders_sent WHERE order_id BETWEEN ?1 AND ?2",
                            first, last, last - first + 1);
}

// The journal marks the fill line of order `order_id`'s one execution as written.
inline bool wait_fill_line_marked(const std::string& path, long order_id) {
  return wait_journal_count(
      path, "SELECT COUNT(*) FROM executions WHERE order_id = ?1 AND fill_line_written = ?2",
      order_id, 1, 1);
}

}  // namespace quillon::faults
