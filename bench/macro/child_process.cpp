/*
 * Spawns a program with its stdin and stdout on pipes and its stderr in a file, and collects its
 * output on a reader thread. The constructor starts both; read_stdout then appends timestamped
 * lines to lines_ under mutex_ and wakes wait_line through cv_, with eof_ ending any further
 * waiting. CPU time and peak memory come from /proc, so they must be read before wait_exit reaps
 * the child. The destructor closes stdin first, so that a child that stops at end of input can
 * leave by itself.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace quillon::bench {
namespace {

// The whole of a small /proc file; empty when it cannot be read.
std::string read_proc(const std::string& path) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  ssize_t r;
  while ((r = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(r));
  ::close(fd);
  return out;
}

void pipe_or_throw(int fds[2]) {
  // Close-on-exec keeps the raw pipe ends out of the child, which gets only the copies dup2 makes
  // on 0 and 1. A child holding the write end of its own stdin would never see end of input.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, std::vector<std::string> env,
                           std::string stderr_path) {
  int in[2], out[2];
  pipe_or_throw(in);
  pipe_or_throw(out);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> av, ev;
  // The pointers lead into the by-value argv and env strings, which outlive the spawn call. Both
  // arrays must end in a null pointer.
  for (auto& a : argv) av.push_back(a.data());
  av.push_back(nullptr);
  for (auto& e : env) ev.push_back(e.data());
  ev.push_back(nullptr);
  // Taken before the spawn, so that start-up times include creating the process.
  started_ = std::chrono::steady_clock::now();
  const int rc = ::posix_spawnp(&pid_, av[0], &fa, nullptr, av.data(), ev.data());
  // The parent drops the child's two ends whether or not the spawn worked. If it kept out[1] open,
  // read_stdout would never reach end of file.
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  // posix_spawnp returns its error code, so the exception is built from rc and not from errno.
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    throw std::system_error(rc, std::generic_category(), "spawn " + argv[0]);
  }
  stdin_fd_ = in[1];
  reader_ = std::thread([this, fd = out[0]] { read_stdout(fd); });
}

ChildProcess::~ChildProcess() {
  close_stdin();
  wait_exit(std::chrono::milliseconds(3000));
  if (reader_.joinable()) reader_.join();
}

bool ChildProcess::write_stdin(std::string_view bytes) {
  while (!bytes.empty()) {
    // A pipe may take only part of the bytes; the view shrinks by what was taken until nothing is
    // left.
    const ssize_t w = ::write(stdin_fd_, bytes.data(), bytes.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(w));
  }
  return true;
}

// Resetting to -1 makes a second call harmless, such as the destructor's after an explicit close.
void ChildProcess::close_stdin() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  stdin_fd_ = -1;
}

void ChildProcess::read_stdout(int fd) {
  std::string partial;
  char buf[1 << 16];
  for (;;) {
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    // One time serves all lines completed by this read, taken before the splitting and locking can
    // add to it.
    const auto now = std::chrono::steady_clock::now();
    partial.append(buf, static_cast<std::size_t>(r));
    std::size_t start = 0, nl;
    std::vector<Line> got;
    while ((nl = partial.find('\n', start)) != std::string::npos) {
      // After "ab\ncd" the line "ab" is stored and "cd" stays in partial until a later read
      // completes it.
      got.push_back({now, partial.substr(start, nl - start), true});
      start = nl + 1;
    }
    partial.erase(0, start);
    if (!got.empty()) {
      std::lock_guard lock(mutex_);
      for (auto& l : got) lines_.push_back(std::move(l));
      cv_.notify_all();
    }
  }
  ::close(fd);
  std::lock_guard lock(mutex_);
  // The unfinished fragment goes in under the same lock that sets eof_, so a waiter tests it
  // before giving up.
  if (!partial.empty()) lines_.push_back({std::chrono::steady_clock::now(), partial, false});
  eof_ = true;
  cv_.notify_all();
}

long ChildProcess::wait_line(const std::function<bool(const std::string&)>& pred, std::size_t from,
                             std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  // The index survives wake-ups, so each line is tested once. pred runs with mutex_ held and must
  // not call lines() or line_count().
  std::size_t i = from;
  for (;;) {
    for (; i < lines_.size(); ++i) {
      if (pred(lines_[i].text)) return static_cast<long>(i);
    }
    if (eof_) return -1;
    // A line that arrives just as the time runs out leaves i below the size, and the loop tests it
    // before returning.
    if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && i == lines_.size()) return -1;
  }
}

std::vector<Line> ChildProcess::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::size_t ChildProcess::line_count() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

double ChildProcess::cpu_seconds() const {
  const std::string s = read_proc("/proc/" + std::to_string(pid_) + "/stat");
  // The command name may itself hold spaces or parentheses, so the last ')' marks its end.
  // Skipping two characters lands on field 3.
  const auto close_paren = s.rfind(')');
  if (close_paren == std::string::npos) return -1;
  std::istringstream rest(s.substr(close_paren + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // Fields after the command: state is field 3; utime and stime are fields 14 and 15.
  for (int n = 3; n <= 15 && rest >> field; ++n) {
    if (n == 14) utime = std::stoull(field);
    if (n == 15) stime = std::stoull(field);
  }
  // Both times are in clock ticks: at 100 ticks a second, 150 + 50 gives 2.0 seconds.
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

long ChildProcess::peak_rss_kib() const {
  const std::string s = read_proc("/proc/" + std::to_string(pid_) + "/status");
  const auto at = s.find("VmHWM:");
  // The label is 6 characters long; strtol skips the blanks after it and stops at the unit.
  return at == std::string::npos ? -1 : std::strtol(s.c_str() + at + 6, nullptr, 10);
}

int ChildProcess::wait_exit(std::chrono::milliseconds grace) {
  // Later calls return the stored status. Waiting or killing again after the reaping could hit
  // another process that was given the same pid.
  if (reaped_ || pid_ <= 0) return status_;
  const auto deadline = std::chrono::steady_clock::now() + grace;
  int st = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) break;
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &st, 0);
      break;
    }
    ::usleep(2000);
  }
  reaped_ = true;
  // A child ended by a signal, including the SIGKILL above, counts as -1.
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return status_;
}

}  // namespace quillon::bench
