/*
 * Runs a program with its stdin, stdout and stderr on pipes, under time limits. The constructor
 * spawns the child and starts one collector thread per output stream; these append to the stream's
 * text and lines under mutex_ and signal changed_, on which the line readers and wait_exit wait.
 * The destructor kills a child that still runs, joins the collectors and only then records lines.
 * The functions at the end prepare the environment for the bridge binary.
 */
#include "process/bridge_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace quillon::testing {
namespace {

constexpr std::array<const char*, 10> BRIDGE_VARIABLES = {
    "IB_HOST",   "IB_PORT",      "IB_CLIENT_ID", "RISK_PCT",        "MAX_POSITION",
    "CONTRACTS", "EC2_REST_URL", "IB_RECONNECT", "QUILLON_JOURNAL", "MARGIN_SOURCE"};

[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

std::vector<std::string> child_environment(const EnvChanges& changes) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Erased before the changes go in, so an IB_PORT from the shell is dropped while one named in
  // changes reaches the child.
  for (const char* name : BRIDGE_VARIABLES) vars.erase(name);
  for (const auto& [name, value] : changes) {
    if (value) {
      vars[name] = *value;
    } else {
      vars.erase(name);
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

int poll_ms(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // A passed deadline gives 0, since poll takes a negative timeout as no limit.
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

ChildProcess::ChildProcess(std::string program, std::vector<std::string> args,
                           const EnvChanges& env, std::string_view first_stdin) {
  record_ = args.empty() && program.size() >= 8 &&
            program.compare(program.size() - 8, 8, "/quillon") == 0;
  // A write to a child that has gone must fail as EPIPE, not end the test binary.
  ::signal(SIGPIPE, SIG_IGN);

  int in[2], out[2], err[2];
  // Close-on-exec keeps the original descriptors out of the child; the copies dup2 puts on 0, 1
  // and 2 lose the flag. Otherwise the child would hold a write end of its own stdin and never see
  // it end.
  if (::pipe2(in, O_CLOEXEC) != 0) fail("pipe");
  if (::pipe2(out, O_CLOEXEC) != 0) fail("pipe");
  if (::pipe2(err, O_CLOEXEC) != 0) fail("pipe");

  // A pipe holds far more than a hello; written before the child exists, it is there at its start.
  if (!first_stdin.empty() && ::write(in[1], first_stdin.data(), first_stdin.size()) !=
                                  static_cast<ssize_t>(first_stdin.size())) {
    fail("write");
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv and envp hold pointers into argv_text and env_text, which must not change or go away
  // before the spawn.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = child_environment(env);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  // The child has its own copies by now. This process must give up the write ends of stdout and
  // stderr, or the collectors would never see the stream end.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    // posix_spawn returns its error instead of setting errno, which is what fail reads.
    errno = rc;
    fail("posix_spawn");
  }

  // Made non-blocking so that write_stdin can wait in poll with a deadline rather than hang in
  // write on a full pipe.
  stdin_fd_ = in[1];
  ::fcntl(stdin_fd_, F_SETFL, ::fcntl(stdin_fd_, F_GETFL) | O_NONBLOCK);
  out_.fd = out[0];
  err_.fd = err[0];
  out_.collector = std::thread([this] { collect(out_); });
  err_.collector = std::thread([this] { collect(err_); });
}

// There is no grace period: a child still running right after its stdin closes gets SIGKILL. For
// an orderly end, call close_stdin and wait_exit first.
ChildProcess::~ChildProcess() {
  close_stdin();
  if (!reap(false)) {
    ::kill(pid_, SIGKILL);
    reap(true);
  }
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;  // collectors stop even if some other process still holds a write end
  }
  for (Stream* s : {&out_, &err_}) {
    if (s->collector.joinable()) s->collector.join();
    if (s->fd >= 0) ::close(s->fd);
  }
  // Comes after the joins, so it can read out_.lines without the mutex.
  record_lines();
}

void ChildProcess::record_lines() const {
  const char* dir = std::getenv(HOST_LINES_DIR_ENV);
  if (!record_ || dir == nullptr || *dir == '\0') return;
  // Shared by all objects of this process, so file names differ even if the system reuses a
  // child's pid.
  static std::atomic<int> serial{0};
  const std::string path = std::string(dir) + "/" + std::to_string(::getpid()) + "-" +
                           std::to_string(serial++) + "-" + std::to_string(pid_) + ".lines";
  std::ofstream file(path);
  for (const auto& line : out_.lines) file << line << '\n';
}

// Runs on the stream's own thread until the stream ends, a read fails, or a close or stop is asked
// for. poll and read happen outside the lock, so a quiet child does not block the other methods.
void ChildProcess::collect(Stream& stream) {
  char buf[65536];
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (stopping_ || stream.close_requested) break;
      if (stream.paused) {
        changed_.wait_for(lock, 20ms);
        continue;
      }
    }
    pollfd p{stream.fd, POLLIN, 0};
    // The 100 ms limit brings the loop back to the flags above even when the child writes nothing.
    const int ready = ::poll(&p, 1, 100);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t n = ::read(stream.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard lock(mutex_);
    stream.text.append(buf, static_cast<std::size_t>(n));
    // A line may arrive in pieces: "ab", a line feed and "cd" yield the line "ab" and set
    // pending_from to 3; a later "e" and line feed complete "cde".
    for (std::size_t lf; (lf = stream.text.find('\n', stream.pending_from)) != std::string::npos;) {
      stream.lines.push_back(stream.text.substr(stream.pending_from, lf - stream.pending_from));
      stream.pending_from = lf + 1;
    }
    changed_.notify_all();
  }
  std::lock_guard lock(mutex_);
  // The collector closes the descriptor itself, under the mutex, so that it cannot vanish during
  // its own poll or while another method queries it.
  if (stream.close_requested) {
    ::close(stream.fd);
    stream.fd = -1;
  }
  stream.ended = true;
  changed_.notify_all();
}

// One deadline covers the whole call, however many partial writes it takes. After false, part of
// bytes may already be in the pipe.
bool ChildProcess::write_stdin(std::string_view bytes, Timeout timeout) {
  if (stdin_fd_ < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!bytes.empty()) {
    const ssize_t n = ::write(stdin_fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    pollfd p{stdin_fd_, POLLOUT, 0};
    if (::poll(&p, 1, poll_ms(deadline)) <= 0) return false;
  }
  return true;
}

void ChildProcess::close_stdin() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  stdin_fd_ = -1;
}

std::optional<std::string> ChildProcess::next_line(Stream& stream, Timeout timeout) {
  std::unique_lock lock(mutex_);
  // Testing ended spares the reader the full timeout on a finished stream; lines not yet returned
  // are still handed out first.
  changed_.wait_for(lock, timeout,
                    [&] { return stream.next < stream.lines.size() || stream.ended; });
  if (stream.next < stream.lines.size()) return stream.lines[stream.next++];
  return std::nullopt;
}

// The deadline is fixed once: after 3 s of lines that do not match, a 10 s wait has 7 s left.
// Skipped lines are used up for later reads as well.
std::optional<std::string> ChildProcess::wait_line(
    Stream& stream, const std::function<bool(const std::string&)>& match, Timeout timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<Timeout>(deadline - std::chrono::steady_clock::now());
    auto line = next_line(stream, left.count() < 0 ? Timeout(0) : left);
    if (!line) return std::nullopt;
    if (match(*line)) return line;
  }
}

std::optional<std::string> ChildProcess::read_stdout_line(Timeout timeout) {
  return next_line(out_, timeout);
}
std::optional<std::string> ChildProcess::read_stderr_line(Timeout timeout) {
  return next_line(err_, timeout);
}
std::optional<std::string> ChildProcess::wait_stdout_line(
    const std::function<bool(const std::string&)>& match, Timeout timeout) {
  return wait_line(out_, match, timeout);
}
std::optional<std::string> ChildProcess::wait_stderr_line(
    const std::function<bool(const std::string&)>& match, Timeout timeout) {
  return wait_line(err_, match, timeout);
}

std::vector<std::string> ChildProcess::stdout_lines() const {
  std::lock_guard lock(mutex_);
  return out_.lines;
}
std::vector<std::string> ChildProcess::stderr_lines() const {
  std::lock_guard lock(mutex_);
  return err_.lines;
}
std::string ChildProcess::stdout_text() const {
  std::lock_guard lock(mutex_);
  return out_.text;
}
std::string ChildProcess::stderr_text() const {
  std::lock_guard lock(mutex_);
  return err_.text;
}

bool ChildProcess::reap(bool block) {
  // A child can be reaped only once, so the result is kept. Afterwards the pid may belong to
  // another process, which is why kill also looks at status_.
  if (status_) return true;
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &raw, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r != pid_) return false;
  // Exit code 3 gives 3; an end by SIGKILL, signal 9, gives 128 + 9 = 137.
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return true;
}

std::optional<int> ChildProcess::wait_exit(Timeout timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // waitpid has no timed form; poll it at a short interval up to the deadline.
  while (!reap(false)) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
  // What the child wrote before it ended is already in the pipes; a grandchild that still holds
  // a write end must not hold the test up.
  std::unique_lock lock(mutex_);
  // A collector held by pause_stdout does not reach the end of its stream, so this wait then lasts
  // the full 3 s.
  changed_.wait_for(lock, 3s, [&] { return out_.ended && err_.ended; });
  return status_;
}

void ChildProcess::kill(int signal) {
  if (!status_) ::kill(pid_, signal);
}

// A collector already past its check of paused can still take in one more chunk.
void ChildProcess::pause_stdout(bool paused) {
  std::lock_guard lock(mutex_);
  out_.paused = paused;
  changed_.notify_all();
}

void ChildProcess::close_stdout() {
  std::unique_lock lock(mutex_);
  out_.close_requested = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return out_.ended; });  // the collector wakes within one poll slice
}

void ChildProcess::close_stderr() {
  std::unique_lock lock(mutex_);
  err_.close_requested = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return err_.ended; });
}

std::size_t ChildProcess::stdout_unread_bytes() const {
  std::lock_guard lock(mutex_);
  int n = 0;
  if (out_.fd < 0 || ::ioctl(out_.fd, FIONREAD, &n) != 0) return 0;
  return static_cast<std::size_t>(n);
}

std::size_t ChildProcess::set_stdout_capacity(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  if (out_.fd < 0) return 0;
  // The kernel rounds the size up: with 4096-byte pages, asking for 1 gives 4096.
  const int granted = ::fcntl(out_.fd, F_SETPIPE_SZ, static_cast<int>(bytes));
  return granted < 0 ? 0 : static_cast<std::size_t>(granted);
}

std::unique_ptr<ChildProcess> spawn_bridge(const EnvChanges& env, std::vector<std::string> args,
                                           std::string_view first_stdin) {
  // A test that does not name a journal writes none, least of all into the user's home.
  EnvChanges with_journal = env;
  // emplace adds the entry only if the key is absent, so a value or a nullopt in env stands.
  with_journal.emplace("QUILLON_JOURNAL", "off");
  return std::make_unique<ChildProcess>(QUILLON_BIN, std::move(args), with_journal, first_stdin);
}

int suite_server_version() {
  const char* text = std::getenv("QUILLON_SIM_SERVER_VERSION");
  if (text == nullptr || *text == '\0') return 193;
  std::size_t used = 0;
  const int version = std::stoi(text, &used);
  // stoi stops at the first character it cannot use: "213x" gives 213 with used at 3, and the
  // leftover x is caught here.
  if (text[used] != '\0') throw std::invalid_argument("QUILLON_SIM_SERVER_VERSION is not a number");
  return version;
}

EnvChanges with_suite_protocol(EnvChanges env) {
  if (suite_server_version() >= 201) env.emplace("IB_PROTOCOL", "protobuf");
  return env;
}

}  // namespace quillon::testing
