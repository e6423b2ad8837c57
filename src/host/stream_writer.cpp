/*
 * Queues lines in memory and writes them to their file descriptors from one background thread, so
 * a push does not wait for a slow reader. A line goes from `pending` to `batch`, then to
 * write_all; past the soft limit a replaceable one waits in `set_aside` until the queue has
 * drained to half that limit. The running totals `pushed_bytes` and `written_bytes` tell
 * flush_until and the hooks how far a stream has got. `_mutex` guards the queues, and is released
 * for the writes and the callbacks.
 */
#include "host/stream_writer.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace quillon {

namespace {

// A batch buffer that grew during a backlog is given back once written, so that a burst does not
// keep its memory for the life of the process.
constexpr std::size_t KEPT_CAPACITY = 64 * 1024;

// A key has at most one entry, because push_line erases the old one before it adds the new, so the
// search ends at the first match.
void erase_key(std::vector<std::pair<std::string, std::string>>& set_aside, std::string_view key,
               BacklogCounts& counts) {
  for (auto it = set_aside.begin(); it != set_aside.end(); ++it) {
    if (it->first == key) {
      ++counts.replaced;
      set_aside.erase(it);
      return;
    }
  }
}

}  // namespace

StreamWriter::StreamWriter(std::vector<Stream> streams, StreamLimits limits,
                           BacklogEnd on_backlog_end)
    : _limits(limits), _on_backlog_end(std::move(on_backlog_end)) {
  for (auto& s : streams) {
    Queue q;
    q.fd = s.fd;
    q.name = std::move(s.name);
    q.quiet = s.quiet;
    _queues.push_back(std::move(q));
  }
  // Started last, once `_queues` is complete: run() keeps references into the vector across
  // unlocked stretches, so it must not grow afterwards.
  _thread = std::thread([this] { run(); });
}

StreamWriter::~StreamWriter() {
  {
    std::lock_guard lock(_mutex);
    // Set under the mutex, so that the writer cannot miss it between testing its wait condition
    // and going to sleep.
    _stopping = true;
  }
  _wake.notify_one();
  _thread.join();
}

void StreamWriter::push(std::size_t stream, std::string_view line, Kind kind,
                        std::string_view key) {
  push_line(stream, line, kind, key, nullptr);
}

void StreamWriter::push_then(std::size_t stream, std::string_view line,
                             std::function<void()> on_written) {
  push_line(stream, line, Kind::Essential, {}, &on_written);
}

void StreamWriter::push_line(std::size_t stream, std::string_view line, Kind kind,
                             std::string_view key, std::function<void()>* on_written) {
  bool wake = false;
  {
    std::lock_guard lock(_mutex);
    Queue& q = _queues.at(stream);
    if (q.failed_errno != 0) {
      if (q.quiet) {
        ++q.lost;
        return;
      }
      throw std::system_error(q.failed_errno, std::generic_category(), "write to " + q.name);
    }
    // The newest set-aside lines go before this newer one. When that ends the backlog, its counts
    // are the writer thread's to report, as if it had seen the queue drained itself.
    BacklogCounts ended;
    if (reinstate_if_drained(q, ended)) {
      // Added, not assigned: another backlog may end before the writer has reported the first.
      q.unreported_counts.replaced += ended.replaced;
      q.unreported_counts.dropped += ended.dropped;
      q.unreported = true;
      wake = true;
    }
    // The batch being written still counts, and so does the newline. With a soft limit of 100, 60
    // bytes pending and 30 in flight, a line of 9 bytes makes exactly 100 and is queued; one of 10
    // bytes is over.
    const std::size_t after = q.pending.size() + q.in_flight + line.size() + 1;
    if (after > _limits.soft_limit && kind != Kind::Essential) {
      q.backlog = true;
      if (kind == Kind::Droppable) {
        ++q.counts.dropped;
      } else {
        erase_key(q.set_aside, key, q.counts);
        // Added at the end, so the lines come back in the order of their newest versions, not in
        // the order their keys first appeared.
        q.set_aside.emplace_back(std::string(key), std::string(line));
      }
    } else if (after > _limits.hard_limit) {
      q.backlog = true;
      ++q.counts.dropped;
    } else {
      // A newer line of the same key supersedes one still set aside.
      if (kind == Kind::Replaceable) erase_key(q.set_aside, key, q.counts);
      q.pending.append(line);
      q.pending.push_back('\n');
      q.pushed_bytes += line.size() + 1;
      if (on_written != nullptr && *on_written) {
        // The hook is tied to the total at the end of its own line: after 500 pushed bytes, a line
        // of 19 and its newline make it due at 520.
        q.hooks.emplace_back(q.pushed_bytes, std::move(*on_written));
      }
      wake = true;
    }
  }
  if (wake) _wake.notify_one();
}

// Called with `_mutex` held. A backlog starts above the soft limit but ends only at half of it:
// with 8 MiB, once 4 MiB or less is left.
bool StreamWriter::reinstate_if_drained(Queue& q, BacklogCounts& ended) {
  if (!q.backlog || q.pending.size() + q.in_flight > _limits.soft_limit / 2) return false;
  for (auto& [key, line] : q.set_aside) {
    q.pending.append(line);
    q.pending.push_back('\n');
    q.pushed_bytes += line.size() + 1;
  }
  // Moves the target of a flush already waiting: if it began at 100 pushed bytes and 40 set-aside
  // bytes then come back, it waits for 140.
  q.reinstated_end = q.pushed_bytes;
  q.set_aside.clear();
  ended = q.counts;
  q.counts = {};
  q.backlog = false;
  return true;
}

// The targets are taken at the call, so lines queued normally afterwards do not prolong the wait.
// A failed stream counts as done, since nothing more will reach it.
bool StreamWriter::flush_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(_mutex);
  std::vector<std::uint64_t> targets;
  for (const Queue& q : _queues) targets.push_back(q.pushed_bytes);
  return _drained.wait_until(lock, deadline, [&] {
    for (std::size_t i = 0; i < _queues.size(); ++i) {
      const Queue& q = _queues[i];
      const std::uint64_t target = std::max(targets[i], q.reinstated_end);
      if (q.failed_errno == 0 && (q.written_bytes < target || !q.set_aside.empty())) {
        return false;
      }
    }
    return true;
  });
}

std::size_t StreamWriter::queued_bytes(std::size_t stream) const {
  std::lock_guard lock(_mutex);
  const Queue& q = _queues.at(stream);
  return q.pending.size() + q.in_flight;
}

std::uint64_t StreamWriter::lost_lines(std::size_t stream) const {
  std::lock_guard lock(_mutex);
  return _queues.at(stream).lost;
}

void StreamWriter::report_ended_backlogs(std::unique_lock<std::mutex>& lock) {
  for (std::size_t i = 0; i < _queues.size(); ++i) {
    if (!_queues[i].unreported) continue;
    // Copied and cleared before the unlock, so that counts added by a push during the callback
    // stay for a later report. The callback runs unlocked because it may push lines itself, and
    // the mutex is not recursive.
    const BacklogCounts counts = _queues[i].unreported_counts;
    _queues[i].unreported = false;
    _queues[i].unreported_counts = {};
    if (!_on_backlog_end) continue;
    lock.unlock();
    _on_backlog_end(i, counts);
    lock.lock();
  }
}

void StreamWriter::run() {
  std::unique_lock lock(_mutex);
  const auto any_pending = [&] {
    for (const Queue& q : _queues) {
      if (!q.pending.empty()) return true;
    }
    return false;
  };
  const auto any_unreported = [&] {
    for (const Queue& q : _queues) {
      if (q.unreported) return true;
    }
    return false;
  };
  for (;;) {
    _wake.wait(lock, [&] { return _stopping || any_pending() || any_unreported(); });
    // Backlogs that a push ended are reported before the lines that followed them, as the writer
    // reports its own right after the write that drained the queue.
    report_ended_backlogs(lock);
    if (!any_pending()) {
      if (_stopping) return;  // everything is written
      continue;
    }
    for (Queue& q : _queues) {
      // `batch` was cleared after the last write, so the swap leaves `pending` empty and ready for
      // new pushes while the writer works.
      q.batch.swap(q.pending);
      q.in_flight = q.batch.size();
    }
    // Each stream's batch, outside the mutex. A queue's fd, name and batch are the writer's own
    // while it is in flight.
    for (Queue& q : _queues) {
      if (q.in_flight == 0) continue;
      const int fd = q.fd;
      std::string& batch = q.batch;
      lock.unlock();
      const bool ok = write_all(fd, batch);
      // Read at once, before another call can change errno.
      const int error = ok ? 0 : errno;
      const std::size_t done = batch.size();
      batch.clear();
      if (batch.capacity() > KEPT_CAPACITY) std::string().swap(batch);

      BacklogCounts ended;
      bool report = false;
      lock.lock();
      q.in_flight = 0;
      q.written_bytes += done;
      std::vector<std::function<void()>> written;
      if (!ok) {
        q.failed_errno = error;
        // Counts the discarded bytes as written, which brings the total level with `pushed_bytes`.
        q.written_bytes += q.pending.size();
        q.pending.clear();
        q.set_aside.clear();
        q.backlog = false;
        q.hooks.clear();  // never written
      } else {
        report = reinstate_if_drained(q, ended);
        std::size_t n = 0;
        // Hooks stand in the order of their lines, with rising totals, so the first one not yet
        // due ends the search.
        while (n < q.hooks.size() && q.hooks[n].first <= q.written_bytes) {
          written.push_back(std::move(q.hooks[n].second));
          ++n;
        }
        q.hooks.erase(q.hooks.begin(), q.hooks.begin() + static_cast<std::ptrdiff_t>(n));
      }
      // Comes before the hooks run, so a flush may return while the hooks of its lines are still
      // to be called.
      _drained.notify_all();
      if (!written.empty()) {
        lock.unlock();
        // Runs on the writer thread without the mutex, so a hook may push lines; no stream is
        // written until it returns.
        for (auto& hook : written) hook();
        written.clear();  // a hook's captures go before the lock is taken again
        lock.lock();
      }
      if (report && _on_backlog_end) {
        const std::size_t index = static_cast<std::size_t>(&q - _queues.data());
        lock.unlock();
        _on_backlog_end(index, ended);
        lock.lock();
      }
    }
  }
}

// Continues after a short write from the first byte not yet taken. On a descriptor that is
// non-blocking and full it waits in poll without a time limit. When it returns false, errno is
// still that of the failed write, which run() keeps for later pushes.
bool StreamWriter::write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace quillon
