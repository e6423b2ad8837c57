// Standard input cut into lines, as the intake loop consumes them.
//
// LineSplitter is the pure part (bytes in, lines out, no I/O): the bytes before each line feed are
// one line, decoded as UTF-8 with U+FFFD for every malformed sequence and trimmed of Unicode white
// space (a carriage return before the line feed goes too); lines left empty are skipped. A line
// longer than MAX_LINE_BYTES is dropped as it grows, reported once, and reading goes on after its
// line feed, so pending input never holds much more than MAX_LINE_BYTES.
//
// StdinLines reads a file descriptor (0 in the bridge) with plain reads of at most READ_CHUNK
// bytes, only when the caller asks for a line and none is complete, so nothing is read after the
// caller stops asking (after a shutdown message). Given a stop descriptor (the termination signals'
// signalfd in the bridge), it waits for both with poll(2), and ends the input as soon as the stop
// descriptor is readable, before any further line, read or already complete; the caller asks for
// the next line only when the last one has been handled whole. Main thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

inline constexpr std::size_t READ_CHUNK = 4096;
// Host signals are a few hundred bytes; one MiB leaves room for anything sane while keeping the
// bridge's memory small whatever arrives on stdin.
inline constexpr std::size_t MAX_LINE_BYTES = 1024 * 1024;

class LineSplitter {
 public:
  struct Item {
    enum Kind { NeedMore, Line, Overlong } kind;
    std::string text;  // the decoded, trimmed line for Line
  };

  // Appends bytes of input.
  void feed(std::string_view bytes);
  // The next outcome: a line, an over-long line that has just been dropped (reported once per such
  // line), or NeedMore when the pending input holds no complete line.
  Item next();

 private:
  std::string _pending;
  std::size_t _start = 0;      // first byte of _pending not yet consumed
  std::size_t _scanned = 0;    // bytes from _start already known to hold no line feed
  bool _skipping = false;      // dropping the rest of an over-long line up to its line feed
  bool _overlong_due = false;  // an over-long line was found and not yet reported
};

class StdinLines {
 public:
  // `on_overlong` is told once for every dropped over-long line. `stop_fd` -1: no stop descriptor.
  StdinLines(int fd, std::function<void()> on_overlong, int stop_fd = -1);

  // The next line; nullopt once the input has ended, by end of file, a failed read (silently) or
  // the stop descriptor. Pending bytes that no line feed follows are then dropped.
  std::optional<std::string> next();

  // A line that waits now: complete already, or readable without blocking. nullopt when none
  // waits now, and once the input has ended or was stopped (next() then says so). A dropped
  // over-long line gives an empty text (lines are never empty), so that the caller tells it in
  // its place among the lines; `on_overlong` is not told of it.
  std::optional<std::string> next_waiting();

  // Waits at most `wait` for something to read (bytes, the end of input, or the stop descriptor);
  // true when next() has something to go on with. Reads nothing.
  bool input_within(std::chrono::milliseconds wait);

  // True when the input ended because the stop descriptor became readable (it is not read here).
  bool stopped() const { return _stopped; }

 private:
  // Waits until _fd or _stop_fd is readable (`block`), or only looks; true when _stop_fd is.
  bool stop_requested(bool block);

  int _fd;
  std::function<void()> _on_overlong;
  int _stop_fd;
  LineSplitter _splitter;
  bool _ended = false;
  bool _stopped = false;
};

// The diagnostic for a dropped over-long line.
std::string overlong_line_message();

}  // namespace quillon
