/*
 * Runs a python3 HTTPS server as a child process and ties its life to one object. The constructor
 * writes key, certificate and body into a fresh temporary folder, forks, and waits for the child's
 * first output line, which carries the port that base_url() uses. The write end of the child's
 * stdin pipe stays open in the parent as the link between the two. The destructor closes it, waits
 * for the exit and only then deletes the folder.
 */
#include "support/https_test_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace quillon::test {
namespace {

void make_self_signed(const std::string& dir) {
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
      " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
      dir + "/key.pem' -out '" + dir + "/cert.pem' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl req failed");
}

// Reads the first line the child prints, within a bound.
std::string read_line(int fd, std::chrono::seconds timeout) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // Slices of 100 ms bring the loop back to its deadline check even while the child stays
    // silent.
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[64];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  return line;
}

}  // namespace

HttpsTestServer::HttpsTestServer(std::string_view body, std::chrono::seconds lifetime) {
  char tmpl[] = "/tmp/quillon-https-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  make_self_signed(dir_);
  std::ofstream(dir_ + "/body", std::ios::binary) << body;

  int in_pipe[2];
  int out_pipe[2];
  // dup2() clears close-on-exec on the copies, so python3 keeps only descriptors 0 and 1 of these
  // pipes. If it also held the write end of its own stdin, it would not see end of file when the
  // parent closes that end.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const std::string script = std::string(QUILLON_SOURCE_DIR) + "/tests/support/https_server.py";
  const std::string cert = dir_ + "/cert.pem", key = dir_ + "/key.pem", body_file = dir_ + "/body";
  const std::string seconds = std::to_string(lifetime.count());
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::execlp("python3", "python3", script.c_str(), cert.c_str(), key.c_str(), body_file.c_str(),
             seconds.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  stdin_fd_ = in_pipe[1];
  const std::string line = read_line(out_pipe[0], std::chrono::seconds(30));
  ::close(out_pipe[0]);
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) {
    ::close(stdin_fd_);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("the HTTPS test server did not start");
  }
}

HttpsTestServer::~HttpsTestServer() {
  ::close(stdin_fd_);  // the server's signal to stop
  // 100 tries 50 ms apart give the server about 5 seconds to leave by itself before SIGKILL.
  bool exited = false;
  for (int i = 0; i < 100 && !exited; ++i) {
    exited = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
    if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!exited) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string HttpsTestServer::base_url() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

}  // namespace quillon::test
