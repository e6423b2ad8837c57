/*
 * Hands an Output the write ends of two pipes and reads the other ends back in the test. A take
 * call flushes the Output first, then empties the pipe and cuts out the complete lines. Both ends
 * stay open as long as the object lives, so an empty pipe shows as EAGAIN and not as end of file.
 */
#include "support/captured_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace quillon::testing {

namespace {

void open_pipe(int& read_fd, int& write_fd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  read_fd = fds[0];
  write_fd = fds[1];
  ::fcntl(read_fd, F_SETFL, O_NONBLOCK);
  ::fcntl(write_fd, F_SETPIPE_SZ, 1 << 20);
}

}  // namespace

CapturedOutput::CapturedOutput() {
  open_pipe(out_.read_fd, out_.write_fd);
  open_pipe(err_.read_fd, err_.write_fd);
  output_ = std::make_unique<Output>(out_.write_fd, err_.write_fd);
}

CapturedOutput::~CapturedOutput() {
  // The Output goes first because it was given the write ends that are closed below.
  output_.reset();
  for (Pipe* p : {&out_, &err_}) {
    ::close(p->read_fd);
    ::close(p->write_fd);
  }
}

std::vector<std::string> CapturedOutput::take_stdout() {
  output_->flush();
  return drain(out_);
}
std::vector<std::string> CapturedOutput::take_stderr() {
  output_->flush();
  return drain(err_);
}

std::vector<std::string> CapturedOutput::drain(Pipe& pipe) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipe.read_fd, buffer, sizeof buffer);
    if (n > 0) {
      pipe.pending.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EAGAIN: everything written so far has been read
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  // With "a\nb" pending, "a" is returned and "b" stays for the next call.
  for (std::size_t nl; (nl = pipe.pending.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(pipe.pending.substr(start, nl - start));
  }
  pipe.pending.erase(0, start);
  return lines;
}

}  // namespace quillon::testing
