#include "host/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "host/utf8.h"

namespace quillon {

void LineSplitter::feed(std::string_view bytes) {
  // Drop what has been consumed before the buffer grows, so it holds only the pending input.
  if (start_ > 0 && start_ >= pending_.size() / 2) {
    pending_.erase(0, start_);
    start_ = 0;
  }
  pending_.append(bytes);
}

LineSplitter::Item LineSplitter::next() {
  for (;;) {
    const std::size_t lf = pending_.find('\n', start_ + scanned_);
    if (lf == std::string::npos) {
      const std::size_t held = pending_.size() - start_;
      if (!skipping_ && held > MAX_LINE_BYTES) {
        skipping_ = true;
        overlong_due_ = true;
      }
      if (skipping_) {  // nothing of an over-long line is kept
        pending_.clear();
        start_ = 0;
        scanned_ = 0;
      } else {
        scanned_ = held;
      }
      if (overlong_due_) {
        overlong_due_ = false;
        return {Item::Overlong, {}};
      }
      return {Item::NeedMore, {}};
    }

    const std::string_view raw(pending_.data() + start_, lf - start_);
    start_ = lf + 1;
    scanned_ = 0;
    if (skipping_) {  // the line feed that ends a line already reported
      skipping_ = false;
      continue;
    }
    if (raw.size() > MAX_LINE_BYTES) return {Item::Overlong, {}};
    const std::string decoded = utf8::decode_replace(raw);
    const std::string_view line = utf8::trim(decoded);
    if (!line.empty()) return {Item::Line, std::string(line)};
  }
}

StdinLines::StdinLines(int fd, std::function<void()> on_overlong, int stop_fd)
    : fd_(fd), on_overlong_(std::move(on_overlong)), stop_fd_(stop_fd) {}

bool StdinLines::stop_requested(bool block) {
  pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {fd_, POLLIN, 0}};
  int n;
  do {
    n = ::poll(fds, block ? 2 : 1, block ? -1 : 0);
  } while (n < 0 && errno == EINTR);
  // A failed poll leaves the read to report the input's state.
  return n > 0 && (fds[0].revents & POLLIN) != 0;
}

std::optional<std::string> StdinLines::next() {
  if (stopped_) return std::nullopt;
  for (;;) {
    LineSplitter::Item item = splitter_.next();
    if (item.kind == LineSplitter::Item::Line) {
      if (stop_fd_ >= 0 && stop_requested(false)) break;
      return std::move(item.text);
    }
    if (item.kind == LineSplitter::Item::Overlong) {
      if (on_overlong_) on_overlong_();
      continue;
    }
    if (ended_) return std::nullopt;
    if (stop_fd_ >= 0 && stop_requested(true)) break;

    char buf[READ_CHUNK];
    ssize_t n;
    do {
      n = ::read(fd_, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      ended_ = true;  // end of input, or a failed read: the fragment without a line feed is dropped
      return std::nullopt;
    }
    splitter_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
  }
  stopped_ = true;
  ended_ = true;
  return std::nullopt;
}

std::string overlong_line_message() {
  return "Input line longer than " + std::to_string(MAX_LINE_BYTES) + " bytes dropped";
}

}  // namespace quillon
