// The journal: what the bridge must still know after a restart (executions, commission reports,
// the orders it sent and their statuses, refused signals, and which executions' `fill` lines were
// written), in one SQLite file that several accounts and client IDs may share.
//
// Threads. Writes never touch the disk on the caller's thread: record_* and mark_fill_written
// queue the row under `_queue_mutex` (a moment, no I/O) and return; the journal's own writer
// thread owns the write connection and commits what is queued in one transaction per batch, so
// the signal-to-wire path does no synchronous disk write. Reads run on the caller's thread over a
// second, read-only connection guarded by `_read_mutex`; a read first waits (bounded) until every
// write queued before it is committed, so it sees the truth. The fill lines this process has
// claimed are kept in memory under `_fill_claims_mutex`. Any thread may call any operation; none
// calls back into the bridge except the fault callbacks, which run on the writer thread (the
// first drop of an episode: on the thread whose row it was) with no journal lock held. No two of
// the locks are ever held together.
//
// Fill lines. The journal is the one record of which executions got their `fill` line: a line is
// claimed by this process before it is queued (claim_fill_line, take_fills_without_line), and
// marked written once the host's pipe has taken it (mark_fill_written). The mark outlives the
// process; a claim does not, so a line cut off from its mark by a crash comes once more.
//
// Faults. A failed commit (a full disk, an I/O error, a lock held too long) keeps its rows
// queued, in order, and is tried again every WRITE_RETRY_INTERVAL; the first failure of an
// episode calls on_write_failed once, the first commit after it on_write_recovered. Rows already
// committed are never touched by a failure. Past MAX_QUEUED_WRITES waiting rows new ones are
// dropped and counted (dropped_writes), so a disk that stays full cannot exhaust memory: the
// first drop of an episode calls on_rows_dropped, the first commit that leaves room again
// on_drops_ended with the episode's count.
//
// The file. Before each commit and every FILE_CHECK_INTERVAL the writer thread compares the file
// at the path (st_dev, st_ino) with the one it opened: a file deleted, moved or replaced under the
// bridge would take every later row with it. It then calls on_file_lost once, which opens the
// journal to go on with at the same path (as at start-up: a new file, or the replacing one, moved
// aside if damaged), and the queued rows go there; created_at is the new file's.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/clock.h"
#include "host/recent_ids.h"
#include "journal/journal_records.h"
#include "journal/sqlite_db.h"

namespace quillon::journal {

inline constexpr std::size_t MAX_QUEUED_WRITES = 100000;
inline constexpr std::chrono::milliseconds WRITE_RETRY_INTERVAL{1000};
// How long a read waits for the writes queued before it.
inline constexpr std::chrono::milliseconds READ_FLUSH_LIMIT{10000};
// How often an idle writer looks whether its file is still the one at the path.
inline constexpr std::chrono::seconds FILE_CHECK_INTERVAL{10};

// A read that could not see the truth: its queued writes are not committed, or the read failed.
class JournalUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct JournalCallbacks {
  std::function<void(const std::string& message)> on_write_failed;
  std::function<void()> on_write_recovered;
  // Rows are dropped past MAX_QUEUED_WRITES; once per episode, on the thread whose row was the
  // first dropped (after the queue's lock is released), as the writer may be held in a commit.
  std::function<void()> on_rows_dropped;
  // The episode's end: a commit went through with room in the queue again.
  std::function<void(std::uint64_t dropped)> on_drops_ended;
  // The file at the path is not the one opened: the write connection of the journal to go on with
  // at that path, or nullptr when none could be had (the rows then go on to the file opened,
  // wherever it is now, and nothing is asked again).
  std::function<std::unique_ptr<Db>()> on_file_lost;
};

struct WriterStatements;  // the writer thread's prepared statements

class Journal {
 public:
  // Takes the write connection of an opened journal (journal_open.h) and opens a read-only one
  // on the same `path`; starts the writer thread.
  Journal(std::unique_ptr<Db> write_db, const std::string& path, JournalCallbacks callbacks = {});
  // Commits what is queued (one attempt), then stops the writer thread.
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // ---- writes: queued, any thread -------------------------------------------------------------
  // A repeat of an execution ID changes nothing (and never clears fill_line_written).
  void record_execution(ExecutionRecord execution);
  // The first report with a value wins; a repeat of the same execution adds nothing.
  void record_commission(CommissionRecord report);
  void mark_fill_written(const std::string& account, const std::string& exec_id);
  // A later order with the same (account, client ID, order ID) replaces the row: the gateway's
  // ID sequence was reset, and the newest order is the one that can still report.
  void record_order_sent(OrderSentRecord order);
  void record_order_status(OrderStatusRecord status);
  void record_refusal(RefusalRecord refusal);
  // The first row of an order stays: an order ends once.
  void record_unseen_end(UnseenEndRecord end);

  // Waits until every write queued before the call is committed, at most `limit`. False when a
  // commit failed meanwhile or the time ran out (the rows stay queued).
  bool flush(std::chrono::milliseconds limit = READ_FLUSH_LIMIT);
  std::uint64_t dropped_writes() const;

  // ---- reads: caller's thread, after a flush; throw JournalUnavailable ------------------------
  // The realized P&L of this account's executions at or after `month_start`, each execution
  // once; executions without a usable commission report count 0. The scope is the one a bridge
  // counts live: its own client ID's executions and those of no API client (0), never another
  // bridge's that shares the file.
  double month_realized_pnl(const std::string& account, long client_id, UtcMicros month_start);
  // The execution IDs of that sum: those with a realized P&L, whose later reports add nothing.
  std::set<std::string> month_counted_exec_ids(const std::string& account, long client_id,
                                               UtcMicros month_start);
  // Journaled executions of this account and client ID whose `fill` line was never written,
  // oldest first. Another client ID's executions are another bridge's to report.
  std::vector<ExecutionRecord> executions_without_fill_line(const std::string& account,
                                                            long client_id);
  std::set<std::string> known_exec_ids(const std::string& account, UtcMicros since);
  std::optional<ExecutionRecord> execution(const std::string& account, const std::string& exec_id);
  std::optional<OrderSentRecord> order_by_id(const std::string& account, long client_id,
                                             long order_id);
  std::optional<OrderSentRecord> order_by_perm_id(const std::string& account, long perm_id);
  // When this file was started. A month that began before it is not wholly journaled (the file
  // is new, or an unusable one was moved aside), so its sum is not the month's. Read when the
  // file is opened (and when a lost one is replaced): no SQLite on the caller's thread.
  UtcMicros created_at() const { return UtcMicros{std::chrono::microseconds{_created_us.load()}}; }
  // The bracket the order belongs to (the entry, the stop or the end-of-day exit); nullopt for an
  // order the journal does not know or that was not part of a bracket.
  std::optional<BracketLink> bracket_of(const std::string& account, long client_id, long order_id);

  // The bracket orders (entries, stops, end-of-day exits) of this account and client ID sent
  // before `sent_before` that the journal last knew working: no final status (Filled, Cancelled,
  // ApiCancelled, Inactive), executed for less than their quantity, and no unseen end recorded;
  // by bracket and order ID.
  std::vector<UnendedOrder> unended_orders(const std::string& account, long client_id,
                                           UtcMicros sent_before);
  // The unseen ends with a fill that may fall in [from, to): last seen before `to`, found at or
  // after `from`. Oldest first.
  std::vector<UnseenEndRecord> unseen_fills(const std::string& account, UtcMicros from,
                                            UtcMicros to);

  // ---- fill lines: any thread ----------------------------------------------------------------
  // Claims the `fill` line of an execution this process is about to write at `now`: true when it
  // has not claimed the line of `exec_id` before. Memory only, no read. An execution without an
  // ID is always granted its line and never remembered. A claim is remembered for
  // EXEC_ID_WINDOW (host/recent_ids.h), as long as the gateway may report the execution again;
  // by then its mark has long been committed.
  bool claim_fill_line(const std::string& exec_id, UtcMicros now);
  // executions_without_fill_line less those whose line this process has claimed (written and
  // waiting for its mark); the ones returned are claimed now. A read: throws JournalUnavailable.
  std::vector<ExecutionRecord> take_fills_without_line(const std::string& account, long client_id,
                                                       UtcMicros now);

 private:
  using Write = std::function<void(WriterStatements&)>;
  struct Queued {
    std::uint64_t seq;
    Write write;
  };
  void _enqueue(Write write);
  void _writer_loop();
  // Commits `batch` in one transaction; on a failure that is no row's fault the batch stays.
  bool _commit(std::deque<Queued>& batch, WriterStatements& statements, std::string& error);
  void _read_ready();  // flushes or throws JournalUnavailable
  // Writer thread: whether the file at the path is still the one opened; when it is not, the
  // journal goes on with the one on_file_lost gives (new statements, a new read connection).
  void _check_file(std::unique_ptr<WriterStatements>& statements);
  // (st_dev, st_ino) of the file at the path; nullopt when there is none.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> _file_at_path() const;

  const std::string _path;
  std::unique_ptr<Db> _write_db;  // writer thread only (after construction)
  JournalCallbacks _callbacks;    // called on the writer thread only
  // The file the write connection has open, and whether its loss was told: writer thread only.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> _file_id;
  bool _file_lost = false;

  // Read connection: any thread, under _read_mutex.
  std::mutex _read_mutex;
  std::unique_ptr<Db> _read_db;
  std::atomic<std::int64_t> _created_us{0};  // the file's start; changed with a new file only

  // The queue and its counters: any thread, under _queue_mutex.
  mutable std::mutex _queue_mutex;
  std::condition_variable _queue_changed;  // new rows, a stop, a commit or a failure
  std::deque<Queued> _queue;
  std::uint64_t _next_seq = 1;
  std::uint64_t _done_seq = 0;        // every row up to it is committed (or dropped)
  std::uint64_t _failed_commits = 0;  // grows with each failed commit
  std::uint64_t _dropped = 0;
  // The queue is full and rows are dropped, since the count was _dropped_before.
  bool _dropping = false;
  std::uint64_t _dropped_before = 0;
  std::size_t _waiting = 0;  // rows queued or in the writer's batch, not yet committed
  bool _stopping = false;

  // The execution IDs whose fill line this process has claimed: any thread, under
  // _fill_claims_mutex.
  std::mutex _fill_claims_mutex;
  RecentIds _fill_claims;

  std::thread _writer;  // last: starts once everything above exists
};

}  // namespace quillon::journal
