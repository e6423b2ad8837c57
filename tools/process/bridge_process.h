// A child process driven through its three standard streams, as a host drives the bridge: bytes
// written to its stdin, every stdout and stderr line collected by background threads, bounded
// waits for lines and for the exit. The process is killed and reaped on destruction.
// The tests and the soak's runner share it. One thread (a test's, the runner's) uses an object;
// the collector threads only append under the object's mutex.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quillon::testing {

using namespace std::chrono_literals;
using Timeout = std::chrono::milliseconds;

// Environment changes for the child: a value sets the variable, nullopt removes it. The child
// starts from this process's environment without the bridge's own variables (IB_HOST, IB_PORT,
// IB_CLIENT_ID, RISK_PCT, MAX_POSITION, CONTRACTS, EC2_REST_URL, IB_RECONNECT, QUILLON_JOURNAL),
// so a developer's shell cannot steer a test.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

inline constexpr const char* HOST_LINES_DIR_ENV = "QUILLON_HOST_LINES_DIR";

class ChildProcess {
 public:
  // Starts `program` with `args` as argv[1..]. Throws std::system_error when it cannot start.
  // `first_stdin` is in the child's stdin before it starts (a host's hello, there whatever the
  // scheduling).
  // With HOST_LINES_DIR_ENV set in this process, a bridge (`quillon` without arguments) leaves
  // its complete stdout lines in a file of that folder when destroyed, for the schema check.
  ChildProcess(std::string program, std::vector<std::string> args, const EnvChanges& env = {},
               std::string_view first_stdin = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Writes all of `bytes` to the child's stdin. False when the child has closed its end, stdin was
  // closed already, or the pipe stayed full for `timeout`.
  bool write_stdin(std::string_view bytes, Timeout timeout = 10s);
  void close_stdin();

  // The next stdout (stderr) line not yet returned, without its line feed; nullopt when none has
  // arrived within `timeout` or the stream ended without one.
  std::optional<std::string> read_stdout_line(Timeout timeout = 10s);
  std::optional<std::string> read_stderr_line(Timeout timeout = 10s);

  // Reads lines on until one satisfies `match` and returns it; lines skipped over stay in
  // stdout_lines(). nullopt when none matches within `timeout`.
  std::optional<std::string> wait_stdout_line(const std::function<bool(const std::string&)>& match,
                                              Timeout timeout = 10s);
  std::optional<std::string> wait_stderr_line(const std::function<bool(const std::string&)>& match,
                                              Timeout timeout = 10s);

  // Every complete line so far, returned ones included.
  std::vector<std::string> stdout_lines() const;
  std::vector<std::string> stderr_lines() const;
  // Every byte so far, a final fragment without a line feed included.
  std::string stdout_text() const;
  std::string stderr_text() const;

  // Waits for the exit and then (at most 3 s more) for both streams to end, so that the collected
  // lines are complete. The exit code, or 128 + the signal number when a signal ended the child;
  // nullopt when it is still running after `timeout`.
  std::optional<int> wait_exit(Timeout timeout = 20s);

  // Sends `signal` if the child has not been reaped yet.
  void kill(int signal);

  // The host's end of stdout. While paused nothing is read from it, so the pipe fills and the
  // child's writes block; resuming reads on. Closing it ends the collection for good (returns once
  // the read end is closed): the child's writes then fail with EPIPE.
  void pause_stdout(bool paused);
  void close_stdout();
  // The same for stderr: its collection ends for good and the child's writes to it fail.
  void close_stderr();
  // Bytes the child has written to stdout that have not been read yet (the pipe's fill level).
  std::size_t stdout_unread_bytes() const;
  // Sets the stdout pipe's capacity (at least one page), so that a paused host fills it sooner.
  // The capacity the kernel granted, or 0 when it refused.
  std::size_t set_stdout_capacity(std::size_t bytes);

 private:
  struct Stream {
    int fd = -1;
    std::string text;                // every byte received
    std::vector<std::string> lines;  // complete lines
    std::size_t pending_from = 0;    // start of the unfinished line in `text`
    std::size_t next = 0;            // next line for read_*_line
    bool ended = false;
    bool paused = false;
    bool close_requested = false;
    std::thread collector;
  };

  void collect(Stream& stream);
  std::optional<std::string> next_line(Stream& stream, Timeout timeout);
  std::optional<std::string> wait_line(Stream& stream,
                                       const std::function<bool(const std::string&)>& match,
                                       Timeout timeout);
  bool reap(bool block);
  // Writes the stdout lines to a file of HOST_LINES_DIR_ENV's folder, when set and `record_`.
  void record_lines() const;
  bool record_ = false;

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::optional<int> status_;
  Stream out_;
  Stream err_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
};

// The bridge binary under test, with `env` applied; QUILLON_JOURNAL is "off" unless `env` names
// one, so that no test writes a journal into the user's home.
std::unique_ptr<ChildProcess> spawn_bridge(const EnvChanges& env = {},
                                           std::vector<std::string> args = {},
                                           std::string_view first_stdin = {});

// The newest server version the simulator speaks in a test that drives the bridge binary:
// QUILLON_SIM_SERVER_VERSION when set, else 193. The suite runs once with it unset and once
// more at 213 (the ctest label "sim213"), the same tests against the simulator's other protocol;
// the bridge gets the version it offers up to that. Throws std::invalid_argument when the
// variable is not a number.
int suite_server_version();

// `env` for a bridge of such a test (one whose gateway is the simulator at that version, not a
// fixed text server): at a suite version of 201 or more it also asks the bridge to
// offer the protobuf protocol at once (IB_PROTOCOL=protobuf, unless `env` names it), since the
// bridge's default offers text first and a simulator at 213 answers that offer too. A bridge
// without the setting ignores it and is served text.
EnvChanges with_suite_protocol(EnvChanges env);

}  // namespace quillon::testing
