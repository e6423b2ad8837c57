/*
 * Plays a fixed list of replies to HTTP clients over the loopback interface. The builder functions
 * produce ScriptedReply values; a single server thread accepts a connection, takes the next reply
 * and passes it to serve(), which records the request head and sends the parts. Connections are
 * handled one after another, so a slow reply delays the next client. Waits for sockets are cut
 * into short slices so that the thread soon notices stop_ and the deadline, which the destructor
 * relies on when it joins.
 */
#include "support/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace quillon::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kMaxRequestHead = 64 * 1024;

// The result stays within 0 and cap_ms: with 3000 ms left and a cap of 50 it is 50, and after the
// deadline it is 0.
int ms_until(Clock::time_point deadline, int cap_ms) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, cap_ms));
}

// Sends all of data unless the peer goes away or the deadline passes.
void send_all(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty() && Clock::now() < deadline) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, ms_until(deadline, 200)) <= 0) continue;
    // MSG_NOSIGNAL turns a write to a client that has gone into an error return, where SIGPIPE
    // would end the test binary.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

ScriptedReply http_reply(int status, std::string_view reason, std::string_view body,
                         bool close_delimited) {
  std::string raw = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  raw += "Content-Type: application/json\r\n";
  if (!close_delimited) raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  raw += "Connection: close\r\n\r\n";
  raw += body;
  ScriptedReply reply;
  reply.parts.push_back(std::move(raw));
  return reply;
}

ScriptedReply redirect_reply(std::string_view location) {
  return raw_reply("HTTP/1.1 302 Found\r\nLocation: " + std::string(location) +
                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

ScriptedReply raw_reply(std::string raw) {
  ScriptedReply reply;
  reply.parts.push_back(std::move(raw));
  return reply;
}

// serve() returns before reading anything for this reply, so the connection is counted but its
// request does not appear in requests().
ScriptedReply never_answer_reply() {
  ScriptedReply reply;
  reply.hold_open = true;
  reply.wait_for_request = false;
  return reply;
}

ScriptedReply stalled_reply(std::string_view body, std::size_t sent) {
  ScriptedReply reply = http_reply(200, "OK", body);
  // Only the body is cut, after the head was built with the full length: a 10-byte body with sent
  // = 4 announces 10 bytes and delivers 4. A sent larger than the body is limited to its size.
  reply.parts[0].resize(reply.parts[0].size() - body.size() + std::min(sent, body.size()));
  reply.hold_open = true;
  return reply;
}

ScriptedReply trickled(ScriptedReply reply, std::size_t count, std::chrono::milliseconds pause) {
  std::string all;
  for (const auto& part : reply.parts) all += part;
  reply.parts.clear();
  // Rounds up, so 10 bytes in 3 parts go out as 4, 4 and 2. The rounding can also give fewer parts
  // than asked for: 10 bytes with count 6 make five parts of 2. count must not be zero, since it
  // divides.
  const std::size_t step = (all.size() + count - 1) / count;
  for (std::size_t at = 0; at < all.size(); at += step) reply.parts.push_back(all.substr(at, step));
  reply.pause = pause;
  return reply;
}

HttpTestServer::HttpTestServer(std::vector<ScriptedReply> script, std::chrono::seconds lifetime)
    : script_(std::move(script)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname reads back below.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  // The socket is already listening when the thread starts, so a client may connect as soon as the
  // constructor returns; its connection waits in the backlog until it is accepted.
  thread_ = std::thread([this, deadline = Clock::now() + lifetime] { run(deadline); });
}

HttpTestServer::~HttpTestServer() {
  stop_ = true;
  // After the join no other thread touches held_fds_, so it needs no lock.
  thread_.join();
  for (const int fd : held_fds_) ::close(fd);
  ::close(listen_fd_);
}

std::string HttpTestServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> HttpTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpTestServer::run(Clock::time_point deadline) {
  std::size_t next = 0;
  while (!stop_ && Clock::now() < deadline) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, ms_until(deadline, 50)) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    // Replies are given out in the order of accepting, whatever the request asks for.
    const ScriptedReply reply =
        next < script_.size() ? script_[next++] : http_reply(503, "Script Exhausted", "");
    if (serve(fd, reply, deadline)) {
      held_fds_.push_back(fd);
    } else {
      ::close(fd);
    }
  }
}

bool HttpTestServer::serve(int fd, const ScriptedReply& reply, Clock::time_point deadline) {
  if (!reply.wait_for_request) return reply.hold_open;
  // Read the request head (a GET has no body), at most a few seconds.
  std::string head;
  const auto read_deadline = std::min(deadline, Clock::now() + std::chrono::seconds(10));
  // Reading ends at the blank line after the headers, at the size limit, on a stop or at the read
  // deadline; the client closing its side ends it through the break.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestHead && !stop_ &&
         Clock::now() < read_deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms_until(read_deadline, 50)) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    head.append(buf, static_cast<std::size_t>(n));
  }
  {
    std::lock_guard lock(mutex_);
    // A head that was cut short is recorded too: when the blank line is missing, find returns npos
    // and substr keeps everything.
    requests_.push_back(head.substr(0, head.find("\r\n\r\n")));
  }
  // stop_ is checked between parts only, so a pause that has begun runs to its end and can hold up
  // the destructor for that long.
  for (std::size_t i = 0; i < reply.parts.size() && !stop_; ++i) {
    if (i > 0) std::this_thread::sleep_for(reply.pause);  // the scripted gap, not a wait
    send_all(fd, reply.parts[i], deadline);
  }
  // A held connection skips the shutdown, so the client sees neither more bytes nor an end of
  // file; run() keeps the descriptor until the server is destroyed.
  if (reply.hold_open) return true;
  ::shutdown(fd, SHUT_WR);
  return false;
}

}  // namespace quillon::test
