// A client under test run as a child process, as the host runs the bridge: its stdin is a pipe we
// write, its stdout a pipe whose lines a reader thread timestamps on arrival, its stderr a file.
// Also reads the child's CPU time and peak RSS from /proc while it lives.
// Thread: one owner thread plus the internal stdout reader; the line accessors are thread-safe.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillon::bench {

struct Line {
  std::chrono::steady_clock::time_point at;
  std::string text;
  bool whole = true;  // false for a last fragment without a line feed
};

class ChildProcess {
 public:
  // argv[0] is looked up in PATH when it has no slash; env replaces the environment entirely.
  ChildProcess(std::vector<std::string> argv, std::vector<std::string> env,
               std::string stderr_path);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  std::chrono::steady_clock::time_point started() const { return started_; }

  // Writes to the child's stdin; false when the pipe is closed.
  bool write_stdin(std::string_view bytes);
  void close_stdin();

  // Waits until a line satisfying `pred` arrives at or after index `from`; returns its index or
  // -1 on time-out or end of output.
  long wait_line(const std::function<bool(const std::string&)>& pred, std::size_t from,
                 std::chrono::milliseconds timeout);
  std::vector<Line> lines() const;
  std::size_t line_count() const;

  // CPU seconds (user + system, all threads) and peak RSS in KiB, read from /proc.
  double cpu_seconds() const;
  long peak_rss_kib() const;

  // Waits for exit (killing the child after `grace`); returns the exit status or -1.
  int wait_exit(std::chrono::milliseconds grace);

 private:
  void read_stdout(int fd);

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::chrono::steady_clock::time_point started_;
  std::thread reader_;
  mutable std::mutex mutex_;  // guards lines_ and eof_
  std::condition_variable cv_;
  std::vector<Line> lines_;
  bool eof_ = false;
  int status_ = -1;
  bool reaped_ = false;
};

}  // namespace quillon::bench
