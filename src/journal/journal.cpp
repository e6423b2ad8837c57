/*
 * Stores executions, commissions, orders, order statuses, refusals and unseen ends in an SQLite
 * file and answers questions about them. A record call wraps its row in a closure and appends it
 * to a bounded queue, so the caller never waits for the disk; one writer thread takes what is
 * queued, in order, and commits it as a batch over the write connection. Queries use a second,
 * read-only connection under `_read_mutex`, and first wait until the rows queued before them are
 * dealt with, so that a caller reads its own writes. `_queue_mutex` guards the queue, the sequence
 * numbers and the counters that tie producers, writer and `flush` together. Callbacks are called
 * without that mutex held.
 */
#include "journal/journal.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <utility>

namespace quillon::journal {
namespace {

std::int64_t micros(UtcMicros t) {
  return t.time_since_epoch().count();
}

UtcMicros from_micros(std::int64_t us) {
  return UtcMicros{std::chrono::microseconds{us}};
}

// Failures that are the file's or the machine's state, not a row's: the same rows may commit
// once the disk has room or the other writer lets go.
bool transient(int code) {
  // The codes listed here make `_commit` keep its rows for a retry. Any other code is blamed on a
  // row and costs that row, so a code missing here would lose rows over a passing fault, while one
  // wrongly added would hold up the queue behind a row that can never commit.
  switch (code) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_NOMEM:
    case SQLITE_PROTOCOL:
      return true;
    default:
      return false;
  }
}

// The statuses after which an order works no more, as SQL and as a test.
#define FINAL_STATUSES "('Filled', 'Cancelled', 'ApiCancelled', 'Inactive')"

// Must name the same statuses as FINAL_STATUSES. The writer sets `ended` through this test when
// the status comes after its order, and through the SQL list when it comes before; if the two
// differed, the flag would depend on the order of arrival.
bool final_status(const std::string& status) {
  return status == "Filled" || status == "Cancelled" || status == "ApiCancelled" ||
         status == "Inactive";
}

// `read_execution` reads these by position, so a column added, removed or moved here needs the
// same change there.
constexpr const char* EXECUTION_COLUMNS =
    "account, exec_id, time_us, client_id, order_id, perm_id, symbol, contract_month, side, qty, "
    "price, fill_line_written";

ExecutionRecord read_execution(Statement& s) {
  ExecutionRecord e;
  e.account = s.column_text(0);
  e.exec_id = s.column_text(1);
  e.time = from_micros(s.column_int(2));
  e.client_id = static_cast<long>(s.column_int(3));
  e.order_id = static_cast<long>(s.column_int(4));
  e.perm_id = static_cast<long>(s.column_int(5));
  e.symbol = s.column_text(6);
  e.contract_month = s.column_text(7);
  e.side = s.column_text(8);
  e.qty = s.column_double(9);
  e.price = s.column_double(10);
  e.fill_line_written = s.column_int(11) != 0;
  return e;
}

// Read by position in `read_order`. `unended_orders` also relies on this text: it finds the start
// of a name by the comma and single space before it, and appends its own columns from index 17,
// just after these.
constexpr const char* ORDER_COLUMNS =
    "account, client_id, order_id, perm_id, parent_id, oca_group, symbol, contract_month, "
    "order_type, side, qty, limit_price, stop_price, time_condition, role, bracket_id, sent_us";

OrderSentRecord read_order(Statement& s) {
  OrderSentRecord o;
  o.account = s.column_text(0);
  o.client_id = static_cast<long>(s.column_int(1));
  o.order_id = static_cast<long>(s.column_int(2));
  o.perm_id = static_cast<long>(s.column_int(3));
  o.parent_id = static_cast<long>(s.column_int(4));
  o.oca_group = s.column_text(5);
  o.symbol = s.column_text(6);
  o.contract_month = s.column_text(7);
  o.order_type = s.column_text(8);
  o.side = s.column_text(9);
  o.qty = s.column_double(10);
  // A NULL price stays an absent price here, so "no limit" is not confused with a limit of 0.
  o.limit_price = s.column_optional_double(11);
  o.stop_price = s.column_optional_double(12);
  o.time_condition = s.column_text(13);
  o.role = s.column_text(14);
  o.bracket_id = static_cast<long>(s.column_int(15));
  o.sent = from_micros(s.column_int(16));
  return o;
}

// The column order is that of the SELECT written out in `unseen_fills`; change both together.
UnseenEndRecord read_unseen_end(Statement& s) {
  UnseenEndRecord r;
  r.account = s.column_text(0);
  r.client_id = static_cast<long>(s.column_int(1));
  r.order_id = static_cast<long>(s.column_int(2));
  r.bracket_id = static_cast<long>(s.column_int(3));
  r.role = s.column_text(4);
  r.symbol = s.column_text(5);
  r.filled = s.column_int(6) != 0;
  r.last_seen = from_micros(s.column_int(7));
  r.found = from_micros(s.column_int(8));
  r.what = s.column_text(9);
  return r;
}

std::string select_from(const char* columns, const char* rest) {
  return std::string("SELECT ") + columns + " " + rest;
}

}  // namespace

// Prepared once on the writer thread and used only there.
struct WriterStatements {
  // The conflict clauses decide what a repeated row does. A second execution keeps the first row
  // and can only raise `fill_line_written`: max(1, 0) stays 1. A second commission fills in just
  // the values still NULL, so a known figure is not overwritten. An order replaces its earlier row
  // whole, which is why `ended` is worked out afresh from the statuses. A status is plainly
  // appended, so running its insert twice after a commit would leave two rows.
  explicit WriterStatements(Db& db)
      : execution(db,
                  "INSERT INTO executions (account, exec_id, time_us, client_id, order_id, "
                  "perm_id, symbol, contract_month, side, qty, price, fill_line_written) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
                  "ON CONFLICT (account, exec_id) DO UPDATE SET fill_line_written = "
                  "max(fill_line_written, excluded.fill_line_written)"),
        commission(db,
                   "INSERT INTO commissions (account, exec_id, commission, realized_pnl) "
                   "VALUES (?1, ?2, ?3, ?4) ON CONFLICT (account, exec_id) DO UPDATE SET "
                   "commission = coalesce(commission, excluded.commission), "
                   "realized_pnl = coalesce(realized_pnl, excluded.realized_pnl)"),
        fill_written(db,
                     "UPDATE executions SET fill_line_written = 1 "
                     "WHERE account = ?1 AND exec_id = ?2"),
        // `ended` says whether a final status of this (account, client ID, order ID) is
        // journaled: a status may come before its order's row.
        order(db,
              "INSERT OR REPLACE INTO orders_sent (account, client_id, order_id, perm_id, "
              "parent_id, oca_group, symbol, contract_month, order_type, side, qty, limit_price, "
              "stop_price, time_condition, role, bracket_id, sent_us, ended) VALUES (?1, ?2, ?3, "
              "?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, EXISTS (SELECT 1 "
              "FROM order_statuses s WHERE s.account = ?1 AND s.client_id = ?2 AND s.order_id = "
              "?3 AND s.status IN " FINAL_STATUSES "))"),
        status(db,
               "INSERT INTO order_statuses (account, client_id, order_id, time_us, status, "
               "filled, remaining, avg_fill_price, detail) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
               "?8, ?9)"),
        ended(db,
              "UPDATE orders_sent SET ended = 1 "
              "WHERE account = ?1 AND client_id = ?2 AND order_id = ?3 AND ended = 0"),
        perm_id(db,
                "UPDATE orders_sent SET perm_id = ?4 "
                "WHERE account = ?1 AND client_id = ?2 AND order_id = ?3 AND perm_id = 0"),
        refusal(db,
                "INSERT INTO refusals (account, time_us, line, reason) VALUES (?1, ?2, ?3, ?4)"),
        unseen_end(db,
                   "INSERT OR IGNORE INTO unseen_ends (account, client_id, order_id, bracket_id, "
                   "role, symbol, filled, last_seen_us, found_us, what) VALUES (?1, ?2, ?3, ?4, "
                   "?5, ?6, ?7, ?8, ?9, ?10)") {}
  Statement execution, commission, fill_written, order, status, ended, perm_id, refusal, unseen_end;
};

// The thread starts last, because the writer loop uses the connection, the file's identity and the
// callbacks from its first pass on.
Journal::Journal(std::unique_ptr<Db> write_db, const std::string& path, JournalCallbacks callbacks)
    : _path(path), _write_db(std::move(write_db)), _callbacks(std::move(callbacks)) {
  _file_id = _file_at_path();
  // Opened without SQLite's own connection mutex, so two threads must not use it at once;
  // `_read_mutex` sees to that.
  _read_db = std::make_unique<Db>(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  _read_db->set_busy_timeout(5000);
  _created_us = _read_db->query_int("SELECT min(created_us) FROM journal_info");
  _writer = std::thread([this] { _writer_loop(); });
}

// Device and inode identify the file itself rather than its name, so a file deleted, moved away or
// replaced at the path is noticed even though the open connection still works. Gives nullopt when
// the path cannot be examined.
std::optional<std::pair<std::uint64_t, std::uint64_t>> Journal::_file_at_path() const {
  struct stat st {};
  if (::stat(_path.c_str(), &st) != 0) return std::nullopt;
  return std::pair<std::uint64_t, std::uint64_t>{st.st_dev, st.st_ino};
}

// Runs on the writer thread between batches, never inside a transaction. The callback may hand
// over a new write connection, and the batch in hand is then written there; without one, the old
// connection stays in use and the check is not made again.
void Journal::_check_file(std::unique_ptr<WriterStatements>& statements) {
  if (_file_lost || !_callbacks.on_file_lost) return;
  // Two empty optionals compare equal, so the second test is needed: a file that could not be
  // found before and cannot be found now must not pass as unchanged.
  if (_file_at_path() == _file_id && _file_id) return;
  std::unique_ptr<Db> next = _callbacks.on_file_lost();
  if (!next) {
    _file_lost = true;  // told once; the old file takes the rows
    return;
  }
  // The prepared statements belong to the old connection, so they go before it is replaced and are
  // prepared again on the new one.
  statements.reset();
  _write_db = std::move(next);
  statements = std::make_unique<WriterStatements>(*_write_db);
  _file_id = _file_at_path();
  auto read_db = std::make_unique<Db>(_path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  read_db->set_busy_timeout(5000);
  _created_us = read_db->query_int("SELECT min(created_us) FROM journal_info");
  // The new read connection is opened before the lock is taken, so queries are held up only for
  // the swap; one already running finishes on the old connection first.
  std::lock_guard lock(_read_mutex);
  _read_db = std::move(read_db);
}

// Rows still queued are committed before the join returns, unless a commit attempt at the end
// fails with a transient error. No other thread may still be using the journal.
Journal::~Journal() {
  {
    // Set under the mutex so that the writer cannot test the flag, find it false, and then go to
    // sleep after the notification has passed.
    std::lock_guard lock(_queue_mutex);
    _stopping = true;
  }
  _queue_changed.notify_all();
  _writer.join();
  // The writer has stopped: this thread owns the write connection now. The marker lets the next
  // start skip the integrity check (journal_open.h); a close that cannot set it only costs that
  // start a check.
  try {
    _write_db->exec("UPDATE journal_info SET closed_cleanly = 1 WHERE closed_cleanly = 0");
  } catch (const SqliteError&) {  // a file gone or unwritable: the next start checks it
  }
}

// Takes a row or drops it, but never waits for room. The first drop starts an episode and is
// reported from here, on the producer's thread; the writer reports the episode's end.
// `_dropped_before` keeps the count at the start: with 5 drops before and 8 at the end, 3 are
// reported.
void Journal::_enqueue(Write write) {
  bool first_drop = false;
  bool queued = false;
  {
    std::lock_guard lock(_queue_mutex);
    // `_waiting` also counts the rows the writer has taken but not yet finished, so the bound
    // holds during a long fault even though the queue itself has been emptied into the batch.
    if (_waiting >= MAX_QUEUED_WRITES) {
      first_drop = !_dropping;
      if (first_drop) {
        _dropping = true;
        _dropped_before = _dropped;
      }
      ++_dropped;
    } else {
      ++_waiting;
      // Numbered and appended under one lock, so sequence order is queue order, which `flush`
      // depends on. A dropped row gets no number, and so `flush` does not wait for it.
      _queue.push_back({_next_seq++, std::move(write)});
      queued = true;
    }
  }
  if (queued) {
    // Callers of `flush` sleep on the same condition variable; waking just one thread could wake
    // one of them and leave the writer asleep.
    _queue_changed.notify_all();
    return;
  }
  // Told at once: the writer may be held in a commit for as long as the fault lasts.
  if (first_drop && _callbacks.on_rows_dropped) _callbacks.on_rows_dropped();
}

void Journal::record_execution(ExecutionRecord e) {
  // The closure owns its record and must only read it: `_commit` may run the same closure again
  // after a failed attempt, so moving values out while binding would write empty fields on the
  // retry. The same holds for the other record calls.
  _enqueue([e = std::move(e)](WriterStatements& s) {
    s.execution.bind(1, e.account)
        .bind(2, e.exec_id)
        .bind(3, micros(e.time))
        .bind(4, std::int64_t{e.client_id})
        .bind(5, std::int64_t{e.order_id})
        .bind(6, std::int64_t{e.perm_id})
        .bind(7, e.symbol)
        .bind(8, e.contract_month)
        .bind(9, e.side)
        .bind(10, e.qty)
        .bind(11, e.price)
        .bind(12, std::int64_t{e.fill_line_written ? 1 : 0})
        .run();
  });
}

void Journal::record_commission(CommissionRecord c) {
  _enqueue([c = std::move(c)](WriterStatements& s) {
    s.commission.bind(1, c.account)
        .bind(2, c.exec_id)
        .bind(3, c.commission)
        .bind(4, c.realized_pnl)
        .run();
  });
}

// Changes nothing when the execution has no row. One recorded earlier is found, because the writer
// runs the closures in queue order.
void Journal::mark_fill_written(const std::string& account, const std::string& exec_id) {
  _enqueue([account, exec_id](WriterStatements& s) {
    s.fill_written.bind(1, account).bind(2, exec_id).run();
  });
}

// `ended` has no binding of its own: the statement derives it from the account, client ID and
// order ID already bound as 1 to 3.
void Journal::record_order_sent(OrderSentRecord o) {
  _enqueue([o = std::move(o)](WriterStatements& s) {
    s.order.bind(1, o.account)
        .bind(2, std::int64_t{o.client_id})
        .bind(3, std::int64_t{o.order_id})
        .bind(4, std::int64_t{o.perm_id})
        .bind(5, std::int64_t{o.parent_id})
        .bind(6, o.oca_group)
        .bind(7, o.symbol)
        .bind(8, o.contract_month)
        .bind(9, o.order_type)
        .bind(10, o.side)
        .bind(11, o.qty)
        .bind(12, o.limit_price)
        .bind(13, o.stop_price)
        .bind(14, o.time_condition)
        .bind(15, o.role)
        .bind(16, std::int64_t{o.bracket_id})
        .bind(17, micros(o.sent))
        .run();
  });
}

// The status row and the updates it causes share one closure and so one transaction; a status is
// never committed without them.
void Journal::record_order_status(OrderStatusRecord r) {
  _enqueue([r = std::move(r)](WriterStatements& s) {
    s.status.bind(1, r.account)
        .bind(2, std::int64_t{r.client_id})
        .bind(3, std::int64_t{r.order_id})
        .bind(4, micros(r.time))
        .bind(5, r.status)
        .bind(6, r.filled)
        .bind(7, r.remaining)
        .bind(8, r.avg_fill_price)
        .bind(9, r.detail)
        .run();
    // If the order's row is not there yet this updates nothing, and the order's own insert finds
    // the status later.
    if (final_status(r.status)) {
      s.ended.bind(1, r.account)
          .bind(2, std::int64_t{r.client_id})
          .bind(3, std::int64_t{r.order_id})
          .run();
    }
    // 0 means that no permanent ID was reported. The update touches only a row whose ID is still
    // 0, so the first one reported stays.
    if (r.perm_id != 0) {
      s.perm_id.bind(1, r.account)
          .bind(2, std::int64_t{r.client_id})
          .bind(3, std::int64_t{r.order_id})
          .bind(4, std::int64_t{r.perm_id})
          .run();
    }
  });
}

void Journal::record_refusal(RefusalRecord r) {
  _enqueue([r = std::move(r)](WriterStatements& s) {
    s.refusal.bind(1, r.account).bind(2, micros(r.time)).bind(3, r.line).bind(4, r.reason).run();
  });
}

// The insert ignores a conflicting row, so when the same end is found again the first finding
// stays as it was.
void Journal::record_unseen_end(UnseenEndRecord r) {
  _enqueue([r = std::move(r)](WriterStatements& s) {
    s.unseen_end.bind(1, r.account)
        .bind(2, std::int64_t{r.client_id})
        .bind(3, std::int64_t{r.order_id})
        .bind(4, std::int64_t{r.bracket_id})
        .bind(5, r.role)
        .bind(6, r.symbol)
        .bind(7, std::int64_t{r.filled ? 1 : 0})
        .bind(8, micros(r.last_seen))
        .bind(9, micros(r.found))
        .bind(10, r.what)
        .run();
  });
}

// Returns true when the whole batch is dealt with, each row committed or dropped, and false when
// what is left must be tried again. The usual case is one transaction for all rows. If that fails
// for a reason that is not transient, the rows go one by one: of three rows with the second
// refused, the first and third are committed and `_dropped` grows by one.
bool Journal::_commit(std::deque<Queued>& batch, WriterStatements& statements, std::string& error) {
  try {
    Transaction t(*_write_db);
    for (auto& q : batch) q.write(statements);
    t.commit();
    return true;
  } catch (const SqliteError& e) {
    error = e.what();
    if (transient(e.code())) return false;
  }
  // A row the schema refuses would block every row behind it: each row gets its own commit and
  // a refused one is dropped and counted.
  for (auto& q : batch) {
    try {
      Transaction t(*_write_db);
      q.write(statements);
      t.commit();
    } catch (const SqliteError& e) {
      if (transient(e.code())) return false;  // the rest waits; committed rows are not repeated
      // Taken only for the counter, which producers and `dropped_writes` use too; the commits
      // themselves run without the queue mutex, so producers are not held up.
      std::lock_guard lock(_queue_mutex);
      ++_dropped;
    }
    // An empty closure marks the row as finished, committed or refused. Rows are handled in order
    // and the first transient failure returns, so finished rows form the front of the batch, where
    // the writer loop removes them before a retry.
    q.write = nullptr;
  }
  return true;
}

// Each pass takes what is queued, checks the file, commits, publishes the outcome under the mutex
// and then calls the callbacks outside it. A batch that failed is kept, and newer rows are added
// behind it, so rows are written in the order they were queued.
void Journal::_writer_loop() {
  auto statements = std::make_unique<WriterStatements>(*_write_db);
  std::deque<Queued> batch;
  bool in_fault = false;
  for (;;) {
    {
      std::unique_lock lock(_queue_mutex);
      // With a failed batch in hand there is work already, and its pause was made at the end of
      // the last pass. The time limit lets an idle journal still notice that its file is gone.
      if (batch.empty()) {
        _queue_changed.wait_for(lock, FILE_CHECK_INTERVAL,
                                [&] { return _stopping || !_queue.empty(); });
      }
      while (!_queue.empty()) {
        batch.push_back(std::move(_queue.front()));
        _queue.pop_front();
      }
      // Rows a per-row retry already committed (the front of the batch) are not written again.
      while (!batch.empty() && !batch.front().write) {
        _done_seq = batch.front().seq;
        --_waiting;
        batch.pop_front();
      }
      // The queue was emptied under this same lock, so an empty batch here means that nothing is
      // left to write.
      if (batch.empty() && _stopping) return;  // nothing left
    }
    // Rows that would go to a file nobody can find again go to the journal at the path instead.
    _check_file(statements);
    std::string error;
    // A wait that timed out brings an empty batch, which counts as a success without opening a
    // transaction.
    const bool ok = batch.empty() || _commit(batch, *statements, error);
    bool stopping = false;
    std::optional<std::uint64_t> drops_ended;
    {
      std::lock_guard lock(_queue_mutex);
      if (ok) {
        if (!batch.empty()) _done_seq = batch.back().seq;
        // Rows give up their place in the bound only now, once they are dealt with, not when they
        // were taken from the queue.
        _waiting -= batch.size();
        batch.clear();
        if (_dropping && _waiting < MAX_QUEUED_WRITES) {
          _dropping = false;
          drops_ended = _dropped - _dropped_before;
        }
      } else {
        // Lets a waiting `flush` give up at once instead of sitting out its whole limit.
        ++_failed_commits;
      }
      stopping = _stopping;
    }
    _queue_changed.notify_all();
    if (ok && in_fault) {
      in_fault = false;
      if (_callbacks.on_write_recovered) _callbacks.on_write_recovered();
    }
    if (drops_ended && _callbacks.on_drops_ended) _callbacks.on_drops_ended(*drops_ended);
    if (ok) continue;
    // One fault is reported once, however many retries fail; the next success reports the recovery
    // and allows a new report.
    if (!in_fault) {
      in_fault = true;
      if (_callbacks.on_write_failed) _callbacks.on_write_failed(error);
    }
    if (stopping) return;  // the last attempt at the end failed: those rows are not journaled
    std::unique_lock lock(_queue_mutex);
    // New rows do not cut the pause short, only a stop does, and a stop seen here gives the batch
    // one more attempt straight away.
    _queue_changed.wait_for(lock, WRITE_RETRY_INTERVAL, [&] { return _stopping; });
  }
}

// Waits for the rows numbered before the call; later ones do not prolong it. With `_next_seq` at 8
// the target is 7. A commit that fails meanwhile ends the wait early with false. True means that
// those rows are dealt with, which includes any the schema refused.
bool Journal::flush(std::chrono::milliseconds limit) {
  std::unique_lock lock(_queue_mutex);
  const std::uint64_t target = _next_seq - 1;
  const std::uint64_t failures = _failed_commits;
  _queue_changed.wait_for(lock, limit,
                          [&] { return _done_seq >= target || _failed_commits != failures; });
  return _done_seq >= target;
}

// Counts both the rows turned away at a full queue and those dropped because they could not be
// committed on their own.
std::uint64_t Journal::dropped_writes() const {
  std::lock_guard lock(_queue_mutex);
  return _dropped;
}

// A query throws rather than answer from a journal that lacks rows already queued.
void Journal::_read_ready() {
  if (!flush()) throw JournalUnavailable("the journal's latest writes are not committed");
}

namespace {

// Holds the mutex for the whole read, including the end of the statement inside the callable.
// Callables must reach the connection through `_read_db` while they run, since the writer may have
// swapped it before the lock was taken. The mutex is not recursive, so a callable must not call
// another query.
template <typename F>
auto guarded_read(std::mutex& m, F&& read) {
  std::lock_guard lock(m);
  try {
    return read();
  } catch (const SqliteError& e) {
    throw JournalUnavailable(std::string("journal read failed: ") + e.what());
  }
}

}  // namespace

// Sums the executions from `month_start` on that have a commission row, for this client ID and for
// client ID 0. A NULL figure is skipped and no rows give 0: 12.5, NULL and -4 make 8.5.
double Journal::month_realized_pnl(const std::string& account, long client_id,
                                   UtcMicros month_start) {
  _read_ready();
  return guarded_read(_read_mutex, [&] {
    Statement s(*_read_db,
                "SELECT coalesce(sum(c.realized_pnl), 0.0) FROM executions e JOIN commissions c "
                "ON c.account = e.account AND c.exec_id = e.exec_id "
                "WHERE e.account = ?1 AND e.time_us >= ?2 AND e.client_id IN (?3, 0)");
    s.bind(1, account).bind(2, micros(month_start)).bind(3, std::int64_t{client_id});
    return s.step() ? s.column_double(0) : 0.0;
  });
}

// Uses the filter of `month_realized_pnl` plus a test for a known figure, so it names the
// executions that contribute to that sum. Change the two filters together.
std::set<std::string> Journal::month_counted_exec_ids(const std::string& account, long client_id,
                                                      UtcMicros month_start) {
  _read_ready();
  return guarded_read(_read_mutex, [&] {
    Statement s(*_read_db,
                "SELECT e.exec_id FROM executions e JOIN commissions c "
                "ON c.account = e.account AND c.exec_id = e.exec_id "
                "WHERE e.account = ?1 AND e.time_us >= ?2 AND e.client_id IN (?3, 0) "
                "AND c.realized_pnl IS NOT NULL");
    s.bind(1, account).bind(2, micros(month_start)).bind(3, std::int64_t{client_id});
    std::set<std::string> found;
    while (s.step()) found.insert(s.column_text(0));
    return found;
  });
}

// Oldest first, with the execution ID settling equal times. The unary plus on `account` changes no
// value; it keeps SQLite from using an index for that term, leaving the choice to the other
// conditions.
std::vector<ExecutionRecord> Journal::executions_without_fill_line(const std::string& account,
                                                                   long client_id) {
  _read_ready();
  return guarded_read(_read_mutex, [&] {
    const std::string sql = select_from(EXECUTION_COLUMNS,
                                        "FROM executions WHERE +account = ?1 AND client_id = ?2 "
                                        "AND fill_line_written = 0 ORDER BY time_us, exec_id");
    Statement s(*_read_db, sql.c_str());
    s.bind(1, account).bind(2, std::int64_t{client_id});
    std::vector<ExecutionRecord> found;
    while (s.step()) found.push_back(read_execution(s));
    return found;
  });
}

// Testing and claiming are one step under the mutex, so two threads cannot both pass the test
// before either has claimed. An execution without an ID cannot be told from another, so it is
// always granted.
bool Journal::claim_fill_line(const std::string& exec_id, UtcMicros now) {
  if (exec_id.empty()) return true;
  std::lock_guard lock(_fill_claims_mutex);
  return _fill_claims.insert(exec_id, now);
}

// Claims as it selects: an execution already claimed is left out, and one returned is claimed from
// now on, so the caller has to see to its line. The query runs before the claims mutex is taken,
// so a slow read does not hold up `claim_fill_line`.
std::vector<ExecutionRecord> Journal::take_fills_without_line(const std::string& account,
                                                              long client_id, UtcMicros now) {
  std::vector<ExecutionRecord> found = executions_without_fill_line(account, client_id);
  std::lock_guard lock(_fill_claims_mutex);
  std::erase_if(found,
                [&](const ExecutionRecord& e) { return !_fill_claims.insert(e.exec_id, now); });
  return found;
}

// Covers all client IDs of the account, unlike the month queries.
std::set<std::string> Journal::known_exec_ids(const std::string& account, UtcMicros since) {
  _read_ready();
  return guarded_read(_read_mutex, [&] {
    Statement s(*_read_db, "SELECT exec_id FROM executions WHERE account = ?1 AND time_us >= ?2");
    s.bind(1, account).bind(2, micros(since));
    std::set<std::string> found;
    while (s.step()) found.insert(s.column_text(0));
    return found;
  });
}

std::optional<ExecutionRecord> Journal::execution(const std::string& account,
                                                  const std::string& exec_id) {
  _read_ready();
  return guarded_read(_read_mutex, [&]() -> std::optional<ExecutionRecord> {
    const std::string sql =
        select_from(EXECUTION_COLUMNS, "FROM executions WHERE account = ?1 AND exec_id = ?2");
    Statement s(*_read_db, sql.c_str());
    s.bind(1, account).bind(2, exec_id);
    if (!s.step()) return std::nullopt;
    return read_execution(s);
  });
}

std::optional<OrderSentRecord> Journal::order_by_id(const std::string& account, long client_id,
                                                    long order_id) {
  _read_ready();
  return guarded_read(_read_mutex, [&]() -> std::optional<OrderSentRecord> {
    const std::string sql = select_from(
        ORDER_COLUMNS, "FROM orders_sent WHERE account = ?1 AND client_id = ?2 AND order_id = ?3");
    Statement s(*_read_db, sql.c_str());
    s.bind(1, account).bind(2, std::int64_t{client_id}).bind(3, std::int64_t{order_id});
    if (!s.step()) return std::nullopt;
    return read_order(s);
  });
}

// Should several rows carry the same permanent ID, the one sent last is returned.
std::optional<OrderSentRecord> Journal::order_by_perm_id(const std::string& account, long perm_id) {
  if (perm_id == 0) return std::nullopt;  // 0 is "not reported yet", shared by many rows
  _read_ready();
  return guarded_read(_read_mutex, [&]() -> std::optional<OrderSentRecord> {
    const std::string sql = select_from(
        ORDER_COLUMNS,
        "FROM orders_sent WHERE +account = ?1 AND perm_id = ?2 ORDER BY sent_us DESC LIMIT 1");
    Statement s(*_read_db, sql.c_str());
    s.bind(1, account).bind(2, std::int64_t{perm_id});
    if (!s.step()) return std::nullopt;
    return read_order(s);
  });
}

// Finds bracket orders sent before `sent_before` whose end the journal does not know: no final
// status, executions adding up to less than the order's quantity, and no unseen end recorded.
// Executions are matched by client and order ID or by a permanent ID other than 0. Orders of a
// plain position change are left out by their role.
std::vector<UnendedOrder> Journal::unended_orders(const std::string& account, long client_id,
                                                  UtcMicros sent_before) {
  _read_ready();
  return guarded_read(_read_mutex, [&] {
    std::string columns;
    // Puts "o." before each name: "account, client_id" becomes "o.account, o.client_id". The first
    // position is tested on its own so that nothing before the string is read.
    for (const char* c = ORDER_COLUMNS; *c != 0; ++c) {
      if (c == ORDER_COLUMNS || (c[-1] == ' ' && c[-2] == ',')) columns += "o.";
      columns += *c;
    }
    // The second added column is the signed position of the bracket: bought counts plus, sold
    // minus, over this client's executions in the symbol. For an ordinary bracket it counts from
    // the entry's sending: 2 bought and 2 sold give 0. For a protected change's exits it starts
    // from what the exit guards and counts from the group's first exit: a SELL exit for 3 starts
    // at 3, and 1 sold since leaves 2; a BUY exit starts below zero.
    const std::string sql =
        "SELECT " + columns +
        ", coalesce((SELECT max(s.time_us) FROM order_statuses s WHERE s.account = o.account "
        "AND s.client_id = o.client_id AND s.order_id = o.order_id), o.sent_us), "
        "coalesce((SELECT sum(CASE WHEN e.side = 'BOT' THEN e.qty ELSE -e.qty END) "
        "FROM orders_sent b JOIN executions e ON e.account = b.account "
        "AND e.client_id = b.client_id AND e.order_id = b.order_id "
        "WHERE +b.account = o.account AND +b.client_id = o.client_id AND b.symbol = o.symbol "
        // A protected change's exits are sized to the position after the change: its own
        // execution is never part of what they guard, even sent within the same microsecond.
        "AND NOT (o.parent_id = 0 AND o.role != 'entry' AND b.order_id = o.bracket_id) "
        "AND b.sent_us >= CASE WHEN o.parent_id = 0 AND o.role != 'entry' "
        "THEN (SELECT min(n.sent_us) FROM orders_sent n WHERE +n.account = o.account "
        "AND +n.client_id = o.client_id AND n.bracket_id = o.bracket_id AND n.role != 'entry') "
        "ELSE (SELECT n.sent_us FROM orders_sent n WHERE n.account = o.account "
        "AND n.client_id = o.client_id AND n.order_id = o.bracket_id) END), 0) "
        "+ CASE WHEN o.parent_id = 0 AND o.role != 'entry' "
        "THEN (CASE WHEN o.side = 'BUY' THEN -o.qty ELSE o.qty END) ELSE 0 END, "
        "EXISTS (SELECT 1 FROM order_statuses s WHERE s.account = o.account "
        "AND s.client_id = o.client_id AND s.order_id = o.order_id) "
        "FROM orders_sent o WHERE o.ended = 0 AND o.account = ?1 AND o.client_id = ?2 "
        "AND o.sent_us < ?3 "
        "AND o.role IN ('entry', 'stop', 'eod_exit') AND o.bracket_id != 0 "
        "AND NOT EXISTS (SELECT 1 FROM order_statuses s WHERE s.account = o.account "
        "AND s.client_id = o.client_id AND s.order_id = o.order_id "
        "AND s.status IN " FINAL_STATUSES
        ") "
        "AND coalesce((SELECT sum(e.qty) FROM executions e WHERE +e.account = o.account "
        "AND ((e.client_id = o.client_id AND e.order_id = o.order_id) "
        "OR (o.perm_id != 0 AND e.perm_id = o.perm_id))), 0) < o.qty "
        "AND NOT EXISTS (SELECT 1 FROM unseen_ends u WHERE u.account = o.account "
        "AND u.client_id = o.client_id AND u.order_id = o.order_id) "
        "ORDER BY o.bracket_id, o.order_id";
    Statement s(*_read_db, sql.c_str());
    s.bind(1, account).bind(2, std::int64_t{client_id}).bind(3, micros(sent_before));
    std::vector<UnendedOrder> found;
    while (s.step()) {
      UnendedOrder x;
      x.order = read_order(s);
      // `read_order` takes columns 0 to 16, so the added ones start at 17: the newest status time
      // or else the sending time, the position, and whether any status was reported.
      x.last_seen = from_micros(s.column_int(17));
      x.bracket_held = static_cast<std::int64_t>(s.column_double(18));
      x.reported = s.column_int(19) != 0;
      found.push_back(std::move(x));
    }
    return found;
  });
}

// An unseen fill happened somewhere between `last_seen` and `found`, so it is returned when that
// span touches the window from `from` up to but not including `to`. Last seen at 10:00 and found
// at 12:00, it belongs to a window from 11:00 to 11:30, and may turn up in neighbouring windows as
// well.
std::vector<UnseenEndRecord> Journal::unseen_fills(const std::string& account, UtcMicros from,
                                                   UtcMicros to) {
  _read_ready();
  return guarded_read(_read_mutex, [&] {
    Statement s(*_read_db,
                "SELECT account, client_id, order_id, bracket_id, role, symbol, filled, "
                "last_seen_us, found_us, what FROM unseen_ends WHERE account = ?1 AND filled = 1 "
                "AND last_seen_us < ?3 AND found_us >= ?2 ORDER BY found_us, order_id");
    s.bind(1, account).bind(2, micros(from)).bind(3, micros(to));
    std::vector<UnseenEndRecord> found;
    while (s.step()) found.push_back(read_unseen_end(s));
    return found;
  });
}

// Any member of the group leads to the same link. With change order 1005 and its exits 1006 (stop)
// and 1007 (end-of-day exit), asking for any of the three gives entry 1005, stop 1006 and exit
// 1007. `order_by_id` has already waited for queued rows, so the second read does not wait again.
std::optional<BracketLink> Journal::bracket_of(const std::string& account, long client_id,
                                               long order_id) {
  const auto order = order_by_id(account, client_id, order_id);
  if (!order) return std::nullopt;
  // A protected change's exits are grouped under the change order itself.
  const long group = order->bracket_id != 0       ? order->bracket_id
                     : order->role == ROLE_CHANGE ? order->order_id
                                                  : 0;
  if (group == 0) return std::nullopt;
  auto found = guarded_read(_read_mutex, [&]() -> std::optional<BracketLink> {
    Statement s(*_read_db,
                "SELECT order_id, role, sent_us, symbol FROM orders_sent "
                "WHERE +account = ?1 AND +client_id = ?2 AND bracket_id = ?3");
    s.bind(1, account).bind(2, std::int64_t{client_id}).bind(3, std::int64_t{group});
    BracketLink link;
    link.entry_id = group;
    bool any = false;
    while (s.step()) {
      any = true;
      const long id = static_cast<long>(s.column_int(0));
      const std::string role = s.column_text(1);
      if (role == ROLE_ENTRY) {
        link.sent = from_micros(s.column_int(2));
        link.symbol = s.column_text(3);
      } else if (role == ROLE_STOP) {
        link.stop_id = id;
      } else if (role == ROLE_EOD_EXIT) {
        link.eod_exit_id = id;
      }
    }
    // A change order with nothing grouped under it is in no bracket.
    if (!any) return std::nullopt;
    return link;
  });
  // Only an entry row fills in the symbol, so an empty one means that the group has no entry and
  // may belong to a protected change, whose time and symbol come from the change order. This must
  // stay outside the guarded read above, because `order_by_id` locks the same mutex.
  if (found && found->symbol.empty()) {
    const auto change = order->order_id == group ? order : order_by_id(account, client_id, group);
    if (change && change->role == ROLE_CHANGE) {
      found->protected_change = true;
      found->sent = change->sent;
      found->symbol = change->symbol;
    }
  }
  return found;
}

}  // namespace quillon::journal
