// The output writer and the logger: every line to stdout or stderr goes out whole, under the one
// output mutex, and is flushed at once. Called from the main thread and the reader thread.
// Lock order: the state lock may be held while calling these; they never take it.
// A failed write (the host closed its end) throws std::system_error to the caller; it never kills
// the process (SIGPIPE is ignored at start-up).
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "host/json.h"

namespace quillon {

class Output {
 public:
  explicit Output(int stdout_fd = 1, int stderr_fd = 2) : out_fd_(stdout_fd), err_fd_(stderr_fd) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // One JSON message line on stdout.
  void emit(const json::Value& message);
  // One plain-text line on stdout (the catalog notices).
  void notice(std::string_view text);
  // One diagnostic "[quillon] {text}" on stderr.
  void log(std::string_view text);

 private:
  void write_line(int fd, std::string& line);

  int out_fd_;
  int err_fd_;
  std::mutex mutex_;  // the output mutex
};

// Writes a diagnostic; a closed stderr loses the line without raising.
void log_quietly(Output& output, std::string_view text);

}  // namespace quillon
