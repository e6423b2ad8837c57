#include "host/output.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "host/diagnostic_text.h"

namespace quillon {

void Output::emit(const json::Value& message) {
  std::string line = json::write(message);
  write_line(out_fd_, line);
}

void Output::notice(std::string_view text) {
  std::string line(text);
  write_line(out_fd_, line);
}

void Output::log(std::string_view text) {
  std::string line = "[quillon] ";
  // One line whatever it quotes: diagnostic_text escapes line breaks with the other controls.
  line += diagnostic_text(text);
  write_line(err_fd_, line);
}

void Output::write_line(int fd, std::string& line) {
  line.push_back('\n');
  std::lock_guard lock(mutex_);
  // One write normally takes the whole line; a pipe may take less, so the rest follows while the
  // mutex is still held and no other line can slip in between.
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(),
                              fd == err_fd_ ? "write to stderr" : "write to stdout");
    }
    done += static_cast<std::size_t>(n);
  }
}

void log_quietly(Output& output, std::string_view text) {
  try {
    output.log(text);
  } catch (const std::system_error&) {
  }
}

}  // namespace quillon
