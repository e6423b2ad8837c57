/*
 * Turns the raw bytes of a descriptor into trimmed text lines and stops handing them out once a
 * stop descriptor becomes readable. The splitter is asked before each read, so lines left over
 * from an earlier chunk go out first and a read happens only after NeedMore. After end of input
 * the lines already complete are still delivered; after a stop nothing more is.
 */
#include "host/line_reader.h"

#include <poll.h>

#include <unistd.h>
#include <algorithm>

#include <cerrno>

#include "host/utf8.h"

namespace quillon {

void LineSplitter::feed(std::string_view bytes) {
  // Drop what has been consumed before the buffer grows, so it holds only the pending input.
  if (_start > 0 && _start >= _pending.size() / 2) {
    // Waiting until about half the buffer is consumed keeps the cost of moving the tail in
    // proportion to the bytes removed. _scanned counts from _start, so it stays valid.
    _pending.erase(0, _start);
    _start = 0;
  }
  _pending.append(bytes);
}

LineSplitter::Item LineSplitter::next() {
  for (;;) {
    const std::size_t lf = _pending.find('\n', _start + _scanned);
    if (lf == std::string::npos) {
      const std::size_t held = _pending.size() - _start;
      if (!_skipping && held > MAX_LINE_BYTES) {
        _skipping = true;
        _overlong_due = true;
      }
      if (_skipping) {  // nothing of an over-long line is kept
        _pending.clear();
        _start = 0;
        _scanned = 0;
      } else {
        // The next search starts after these bytes, so a long line arriving in many chunks is not
        // searched again from its beginning.
        _scanned = held;
      }
      if (_overlong_due) {
        _overlong_due = false;
        return {Item::Overlong, {}};
      }
      return {Item::NeedMore, {}};
    }

    const std::string_view raw(_pending.data() + _start, lf - _start);
    _start = lf + 1;
    _scanned = 0;
    if (_skipping) {  // the line feed that ends a line already reported
      _skipping = false;
      continue;
    }
    // Reached when the line feed comes in the same chunk that crosses the limit: 1048576 bytes are
    // still a line, 1048577 are not. The line feed is already consumed, so _skipping stays off.
    if (raw.size() > MAX_LINE_BYTES) return {Item::Overlong, {}};
    const std::string decoded = utf8::decode_replace(raw);
    const std::string_view line = utf8::trim(decoded);
    if (!line.empty()) return {Item::Line, std::string(line)};
  }
}

StdinLines::StdinLines(int fd, std::function<void()> on_overlong, int stop_fd)
    : _fd(fd), _on_overlong(std::move(on_overlong)), _stop_fd(stop_fd) {}

bool StdinLines::stop_requested(bool block) {
  pollfd fds[2] = {{_stop_fd, POLLIN, 0}, {_fd, POLLIN, 0}};
  int n;
  do {
    n = ::poll(fds, block ? 2 : 1, block ? -1 : 0);
  } while (n < 0 && errno == EINTR);
  // A failed poll leaves the read to report the input's state.
  return n > 0 && (fds[0].revents & POLLIN) != 0;
}

bool StdinLines::input_within(std::chrono::milliseconds wait) {
  if (_ended) return true;
  pollfd fds[2] = {{_fd, POLLIN, 0}, {_stop_fd, POLLIN, 0}};
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The time left is worked out anew after an interruption: a 250 ms wait interrupted after 100
    // ms polls again for 150. A negative timeout would wait without limit, hence the floor of 0.
    const int n = ::poll(fds, 2, static_cast<int>(std::max<long long>(0, left.count())));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return true;  // the read reports the input's state
  }
}

std::optional<std::string> StdinLines::next() {
  if (_stopped) return std::nullopt;
  for (;;) {
    LineSplitter::Item item = _splitter.next();
    if (item.kind == LineSplitter::Item::Line) {
      // A stop that came while the caller handled the previous line discards this one, although it
      // was complete.
      if (_stop_fd >= 0 && stop_requested(false)) break;
      return std::move(item.text);
    }
    if (item.kind == LineSplitter::Item::Overlong) {
      if (_on_overlong) _on_overlong();
      continue;
    }
    if (_ended) return std::nullopt;
    if (_stop_fd >= 0 && stop_requested(true)) break;

    char buf[READ_CHUNK];
    ssize_t n;
    do {
      n = ::read(_fd, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      _ended = true;  // end of input, or a failed read: the fragment without a line feed is dropped
      return std::nullopt;
    }
    _splitter.feed(std::string_view(buf, static_cast<std::size_t>(n)));
  }
  _stopped = true;
  _ended = true;
  return std::nullopt;
}

std::optional<std::string> StdinLines::next_waiting() {
  if (_stopped) return std::nullopt;
  for (;;) {
    LineSplitter::Item item = _splitter.next();
    if (item.kind == LineSplitter::Item::Overlong) return std::string();  // told in its place
    if (_stop_fd >= 0 && stop_requested(false)) {
      _stopped = true;
      _ended = true;
      return std::nullopt;
    }
    if (item.kind == LineSplitter::Item::Line) return std::move(item.text);
    if (_ended) return std::nullopt;
    pollfd fd{_fd, POLLIN, 0};
    int n;
    do {
      // A closed input also counts as ready here, so the read below finds the end and sets _ended.
      n = ::poll(&fd, 1, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return std::nullopt;  // nothing waits (a failed poll: the next read will tell)
    char buf[READ_CHUNK];
    ssize_t got;
    do {
      got = ::read(_fd, buf, sizeof buf);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      _ended = true;
      return std::nullopt;
    }
    _splitter.feed(std::string_view(buf, static_cast<std::size_t>(got)));
  }
}

std::string overlong_line_message() {
  return "Input line longer than " + std::to_string(MAX_LINE_BYTES) + " bytes dropped";
}

}  // namespace quillon
