// The output streams (stdout and stderr) written by one writer thread from bounded queues, so that
// a host that stops reading never holds back the thread that produced a line: producers (the main
// thread and the gateway reader thread) only append to a stream's queue under the queue mutex; the
// writer thread takes everything queued in one swap and writes it outside the mutex. Lock order: a
// producer may hold its own lock while pushing (the status memory does, to keep its lines in
// order); the queue mutex is innermost, and the writer
// thread takes no other lock while holding it.
//
// Order and wholeness: the one thread writes each stream's queued bytes in order, with a write(2)
// loop that resumes after a partial write, so a line is never split or mixed with another, even
// when both streams are the same pipe. While one stream's reader is stalled the other stream's
// lines wait too; neither holds back a producer.
//
// Memory bound, per stream: while its queue holds less than `soft_limit` bytes every line is
// queued. Beyond it:
//   - a Replaceable line (a snapshot that the next one of its key supersedes) is set aside instead,
//     one per key, the newest replacing the older; the set-aside lines are queued again once the
//     queue has drained to half the soft limit, so the host ends with the newest of each key;
//   - a Droppable line is dropped and counted;
//   - an Essential line is still queued, up to `hard_limit` bytes, and only beyond that dropped and
//     counted.
// When the queue has drained to half the soft limit after lines were set aside or dropped,
// `on_backlog_end` is called once on the writer thread, without the queue mutex, with the counts,
// whether the writer or a later push saw the queue drained.
//
// A failed write (the host closed its end) ends that stream: what is queued for it is discarded,
// and every later push to it throws std::system_error with that error, as a direct write would
// have; on a stream made `quiet` (diagnostics) a later push drops its line and counts it instead,
// so that a line nobody can read never stops the caller before its next, more important one.
// A full pipe that was made non-blocking is waited for with poll(2).
//
// Written hooks: an Essential line may carry a hook, called once on the writer thread (without the
// queue mutex) after the write(2) that put its last byte into the stream. A line that is dropped,
// or whose stream fails before it is written, never calls its hook: the hook says that the host
// can have read the line, nothing less.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace quillon {

struct StreamLimits {
  std::size_t soft_limit;
  std::size_t hard_limit;
};

// Counts of one backlog episode: lines set aside and later replaced by a newer one of their key,
// and lines dropped.
struct BacklogCounts {
  std::uint64_t replaced = 0;
  std::uint64_t dropped = 0;
};

class StreamWriter {
 public:
  enum class Kind { Essential, Replaceable, Droppable };
  using BacklogEnd = std::function<void(std::size_t stream, const BacklogCounts&)>;
  struct Stream {
    int fd;
    std::string name;    // "stdout", named in a write error
    bool quiet = false;  // once failed, pushes are dropped and counted rather than thrown
  };

  // Starts the writer thread for `streams`, indexed by their position.
  StreamWriter(std::vector<Stream> streams, StreamLimits limits, BacklogEnd on_backlog_end = {});
  // Writes everything queued, then stops the thread. No push may run concurrently.
  ~StreamWriter();
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;

  // Queues `line` for stream `stream` (a line feed is added). `key` identifies a Replaceable
  // line's kind. Throws std::system_error once a write to the stream has failed, unless the
  // stream is quiet. Any thread.
  void push(std::size_t stream, std::string_view line, Kind kind, std::string_view key = {});
  // The same for an Essential line, with `on_written` called once the line has been written.
  void push_then(std::size_t stream, std::string_view line, std::function<void()> on_written);

  // Waits until every line pushed before the call has been written (or its stream has failed), at
  // most until `deadline`. True when it was.
  bool flush_until(std::chrono::steady_clock::time_point deadline);

  // Bytes waiting to be written for `stream` (queued and in the write under way).
  std::size_t queued_bytes(std::size_t stream) const;
  // Lines pushed to a quiet `stream` after it failed, and so dropped.
  std::uint64_t lost_lines(std::size_t stream) const;

 private:
  struct Queue {
    int fd;
    std::string name;
    bool quiet = false;
    std::string pending;  // queued lines, each ending in a line feed
    std::string batch;    // what the writer thread is writing (its own while in_flight)
    std::size_t in_flight = 0;
    std::vector<std::pair<std::string, std::string>> set_aside;  // (key, line), oldest first
    bool backlog = false;  // lines were set aside or dropped since the queue last drained
    BacklogCounts counts;
    std::uint64_t pushed_bytes = 0;   // bytes queued so far
    std::uint64_t written_bytes = 0;  // bytes written, or discarded by a failure, so far
    // Hooks of queued lines, by the pushed_bytes at their line's end, oldest first.
    std::vector<std::pair<std::uint64_t, std::function<void()>>> hooks;
    // pushed_bytes right after set-aside lines were last queued again: they were pushed before
    // any flush that waits for them, though counted only now.
    std::uint64_t reinstated_end = 0;
    int failed_errno = 0;
    std::uint64_t lost = 0;  // pushes to the quiet stream after it failed
    // A backlog episode that ended in a push, to be reported by the writer thread.
    bool unreported = false;
    BacklogCounts unreported_counts;
  };

  void push_line(std::size_t stream, std::string_view line, Kind kind, std::string_view key,
                 std::function<void()>* on_written);
  void run();
  // Under _mutex: the set-aside lines go back into the queue when it has room again; true (with
  // the counts in `ended`) when a backlog episode has just ended.
  bool reinstate_if_drained(Queue& q, BacklogCounts& ended);
  // Under _mutex, on the writer thread: calls _on_backlog_end for every episode ended in a push,
  // releasing the mutex around each call.
  void report_ended_backlogs(std::unique_lock<std::mutex>& lock);
  static bool write_all(int fd, const std::string& bytes);  // false with errno set on a failure

  const StreamLimits _limits;
  const BacklogEnd _on_backlog_end;

  mutable std::mutex _mutex;         // the queue mutex: everything below up to the thread
  std::condition_variable _wake;     // a queue grew, or _stopping
  std::condition_variable _drained;  // a batch was written
  std::vector<Queue> _queues;
  bool _stopping = false;

  std::thread _thread;
};

}  // namespace quillon
