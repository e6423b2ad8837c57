// The output writer and the logger: every line to stdout or stderr is queued whole and written,
// in order, by the one output writer thread (host/stream_writer.h), so that a host that stops
// reading never holds back an order or the gateway reader. Called from the main thread and the
// reader thread; a component's own lock may be held while calling these (the status memory's:
// queueing is brief, and keeps the order in which the lines were decided); they take no other.
//
// Memory: each stream queues at most QUEUE_SOFT_LIMIT bytes of every kind of line. Beyond it, on
// stdout, `tick`, `account`, `positions` and `validation` lines are set aside, the newest of each
// kind (per contract for ticks) replacing the older, and written once the host has read half the
// queue, because each of them is superseded by the next one; `status` and `fill` lines and the
// catalog notices are never set aside, and are dropped only beyond QUEUE_HARD_LIMIT. On stderr a
// diagnostic beyond the soft limit is dropped. When such a backlog ends, one diagnostic counts it.
//
// A failed write (the host closed its end) ends that stream; it never kills the process (SIGPIPE
// is ignored at start-up). On stdout every later line throws std::system_error to its caller, whose
// operation has failed. On stderr a later diagnostic is dropped and counted, never raised: a
// diagnostic that nobody can read must not stop the stdout line that its caller writes next.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "host/json.h"
#include "host/stream_writer.h"

namespace quillon {

inline constexpr std::size_t QUEUE_SOFT_LIMIT = 8 * 1024 * 1024;
inline constexpr std::size_t QUEUE_HARD_LIMIT = 64 * 1024 * 1024;

class Output {
 public:
  explicit Output(int stdout_fd = 1, int stderr_fd = 2,
                  StreamLimits limits = {QUEUE_SOFT_LIMIT, QUEUE_HARD_LIMIT});
  // Writes what is still queued, then stops the writer thread: no line may be written meanwhile.
  ~Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // The host protocol's version (host/protocol.h): 1 until the host's first line chose another.
  // Set once by the main thread before the session connects; read by every writer.
  void set_protocol(int protocol) { _protocol.store(protocol, std::memory_order_release); }
  int protocol() const { return _protocol.load(std::memory_order_acquire); }

  // One JSON message line on stdout, as the host's protocol version writes it (nothing when that
  // version has no such line).
  void emit(const json::Value& message);
  // One JSON message line on stdout that is never set aside; `on_written` runs on the output
  // writer thread once the line is in the stream, and never if the line is lost.
  void emit_then(const json::Value& message, std::function<void()> on_written);
  // One plain-text line on stdout (the catalog notices).
  void notice(std::string_view text);
  // One diagnostic "[quillon] {text}" on stderr. Never throws for a failed stderr.
  void log(std::string_view text);
  // Diagnostics dropped because stderr had failed.
  std::uint64_t lost_diagnostics() const { return _writer.lost_lines(STDERR); }

  // Waits until every line written before the call has reached its stream (or the stream has
  // failed), at most `limit`. True when it has.
  bool flush(std::chrono::milliseconds limit = std::chrono::hours(1));

 private:
  static constexpr std::size_t STDOUT = 0;
  static constexpr std::size_t STDERR = 1;
  void report_backlog(std::size_t stream, const BacklogCounts& counts);

  StreamWriter _writer;
  std::atomic<int> _protocol{1};
};

}  // namespace quillon
