// Test helper: a minimal TWS server on 127.0.0.1 (or ::1), port 0. It accepts one client, reads
// the hello, answers with [version, connection time], then records every frame the client sends;
// after startApi it sends its scripted frames (by default managedAccounts and nextValidId). It
// stops by itself: every wait is bounded, and the destructor closes and joins.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scenario.h"

namespace quillon::tws::testing {

// Runs a scripted TCP peer on its own thread: the constructor binds, listens and starts serve(),
// which does the handshake and then cuts the client's byte stream into frames. The test thread
// reads the results through hello(), received() and the two wait methods under mutex_, which also
// guards client_ while the thread runs. changed_ is notified after each recorded frame and when
// the read loop ends. Check listening() before connecting, since a failed bind or listen starts no
// thread. The sockets are closed only in the destructor, after the join.
class LoopbackServer {
 public:
  using Fields = std::vector<std::string>;

  explicit LoopbackServer(std::string versionReply,
                          std::vector<std::string> afterStartApi = {frameOf({"15", "1", "DU111"}),
                                                                    frameOf({"9", "1", "41"})},
                          bool ipv6 = false)
      : reply_(std::move(versionReply)), script_(std::move(afterStartApi)) {
    listen_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ipv6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      ok_ = ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ok_ = ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ok_ = ok_ && ::listen(listen_, 1) == 0;
    // The port was left at 0 in the bind, so the kernel chose one and getsockname has to tell it;
    // sockaddr_storage has room for either address family.
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&bound), &len);
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                       : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    if (ok_) thread_ = std::thread([this] { serve(); });
  }

  ~LoopbackServer() {
    // serve() tests this flag between polls of at most 50 ms, so it need not run out its 30 s
    // deadline before the join.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (client_ >= 0) ::close(client_);
    ::close(listen_);
  }

  bool listening() const { return ok_; }
  int port() const { return port_; }

  std::string hello() {
    std::lock_guard lock(mutex_);
    return hello_;
  }
  std::vector<Fields> received() {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  // Waits (bounded) until `n` frames have arrived.
  bool waitFrames(std::size_t n, std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return frames_.size() >= n; });
  }
  // Waits (bounded) until the client has closed its side.
  bool waitClientGone(std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return clientGone_; });
  }
  // Sends raw bytes to the client (from the test thread).
  void send(const std::string& bytes) {
    std::lock_guard lock(mutex_);
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; a SIGPIPE would end
    // the whole test process.
    if (client_ >= 0) ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  // Closes the connection from the server side.
  void closeClient() {
    std::lock_guard lock(mutex_);
    // shutdown makes the recv in serve() return 0 but keeps the descriptor open, so its number
    // cannot be reused while serve() still polls it.
    if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
  }

 private:
  bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 50) > 0;
  }

  void serve() {
    // One deadline covers both the wait for a client and the session: a client that comes after 20
    // s has 10 s left.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stop_ && !readable(listen_)) {
      if (std::chrono::steady_clock::now() > deadline) return;
    }
    if (stop_) return;
    int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    {
      std::lock_guard lock(mutex_);
      client_ = fd;
    }
    std::string buffer;
    bool helloDone = false;
    char chunk[4096];
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
      if (!readable(fd)) continue;
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
      if (!helloDone) {
        if (buffer.size() < 8) continue;
        std::size_t len = 0;
        // Bytes 4 to 7 hold the length, high byte first: 0, 0, 0, 9 gives 9, so the hello takes 17
        // bytes. The cast stops bytes above 127 from being sign-extended.
        for (int i = 4; i < 8; ++i) len = (len << 8) | static_cast<unsigned char>(buffer[i]);
        if (buffer.size() < 8 + len) continue;
        {
          std::lock_guard lock(mutex_);
          hello_ = buffer.substr(0, 8 + len);
        }
        // Bytes that came in after the hello stay in the buffer and are handled as frames below,
        // without another recv.
        buffer.erase(0, 8 + len);
        helloDone = true;
        send(reply_);
      }
      // One recv may bring several frames or part of one; an incomplete tail waits here for more
      // bytes.
      while (buffer.size() >= 4) {
        std::size_t len = 0;
        for (int i = 0; i < 4; ++i) len = (len << 8) | static_cast<unsigned char>(buffer[i]);
        if (buffer.size() < 4 + len) break;
        Fields fields = splitFrames(buffer.substr(0, 4 + len)).at(0);
        buffer.erase(0, 4 + len);
        bool startApi = !fields.empty() && fields[0] == "71";
        {
          std::lock_guard lock(mutex_);
          frames_.push_back(std::move(fields));
        }
        changed_.notify_all();
        // The lock must be released by now, because send() takes the same non-recursive mutex.
        if (startApi) {
          for (const auto& f : script_) send(f);
        }
      }
    }
    std::lock_guard lock(mutex_);
    clientGone_ = true;
    changed_.notify_all();
  }

  std::string reply_;
  std::vector<std::string> script_;
  int listen_ = -1;
  int port_ = 0;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  int client_ = -1;
  bool clientGone_ = false;
  std::string hello_;
  std::vector<Fields> frames_;
  std::thread thread_;
};

// Polls `done` until it holds or the limit passes (bounded; for events on the reader thread).
template <class Pred>
bool eventually(Pred done, std::chrono::seconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // The predicate is tested before the clock, so it runs at least once even with a limit of
    // zero.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace quillon::tws::testing
