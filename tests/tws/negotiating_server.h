// Test helper: a gateway on 127.0.0.1, port 0, that speaks the server versions of its own range
// and refuses an offer outside it the way the test says (closing the connection, an error 506, or
// answering a version outside the offer). It answers each connection in turn (up to a bounded
// number, each wait bounded): the version the gateway picks is the lower of its maximum and the
// client's; after startApi it sends managedAccounts and nextValidId, as protobuf at 213, as text
// below. It records each hello and the frames of each accepted connection. It stops by itself.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scenario.h"

namespace quillon::tws::testing {

enum class Refuse { ByClosing, With506, WithItsOwnVersion };

class NegotiatingServer {
 public:
  NegotiatingServer(int minVersion, int maxVersion, Refuse how, int connections = 4,
                    std::chrono::seconds lifetime = std::chrono::seconds(30))
      : min_(minVersion),
        max_(maxVersion),
        how_(how),
        connections_(connections),
        lifetime_(lifetime) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
          ::listen(listen_, 4) == 0;
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (ok_) thread_ = std::thread([this] { serve(); });
  }
  ~NegotiatingServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listen_);
  }

  int port() const { return port_; }
  // The version texts of every hello, in order ("v176..193", "v213").
  std::vector<std::string> hellos() {
    std::lock_guard lock(mutex_);
    return hellos_;
  }
  // The raw frames (length prefix included) the client sent on accepted connections.
  std::vector<std::string> frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  // Closes the accepted connection that is open, if any.
  void closeClient() { close_ = true; }
  // The versions the gateway speaks from the next connection on (a gateway replaced).
  void setRange(int minVersion, int maxVersion) {
    min_ = minVersion;
    max_ = maxVersion;
  }

 private:
  static bool readable(int fd, int ms = 50) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
  }
  static void sendAll(int fd, const std::string& bytes) {
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  static std::string u32(std::size_t v) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(static_cast<char>((v >> shift) & 0xFF));
    return out;
  }

  // Reads until `buffer` holds `n` bytes; false once the client is gone or the time is up.
  bool fill(int fd, std::string& buffer, std::size_t n,
            std::chrono::steady_clock::time_point deadline) {
    char chunk[4096];
    while (buffer.size() < n) {
      if (stop_ || close_ || std::chrono::steady_clock::now() > deadline) return false;
      if (!readable(fd)) continue;
      const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
  }

  void serve() {
    const auto deadline = std::chrono::steady_clock::now() + lifetime_;
    for (int served = 0; served < connections_ && !stop_;) {
      if (std::chrono::steady_clock::now() > deadline) return;
      if (!readable(listen_)) continue;
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++served;
      close_ = false;
      answer(fd, deadline);
      ::close(fd);
    }
  }

  void answer(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string buffer;
    if (!fill(fd, buffer, 8, deadline)) return;
    std::size_t len = 0;
    for (int i = 4; i < 8; ++i) len = (len << 8) | static_cast<unsigned char>(buffer[i]);
    if (!fill(fd, buffer, 8 + len, deadline)) return;
    const std::string offer = buffer.substr(8, len);
    buffer.erase(0, 8 + len);
    {
      std::lock_guard lock(mutex_);
      hellos_.push_back(offer);
    }
    const std::size_t dots = offer.find("..");
    const int offerMin =
        std::stoi(offer.substr(1, dots == std::string::npos ? std::string::npos : dots - 1));
    const int offerMax = dots == std::string::npos ? offerMin : std::stoi(offer.substr(dots + 2));
    const int gatewayMin = min_;
    const int picked = std::min(max_.load(), offerMax);
    if (picked < offerMin || picked < gatewayMin) {
      if (how_ == Refuse::With506)
        sendAll(fd, frameOf({"4", "2", "-1", "506", "Unsupported version"}));
      if (how_ == Refuse::WithItsOwnVersion) {
        sendAll(fd,
                frameOf({std::to_string(std::max(picked, gatewayMin)), "20270115 14:30:00 GMT"}));
        fill(fd, buffer, 1, std::chrono::steady_clock::now() + std::chrono::seconds(10));
      }
      return;
    }
    sendAll(fd, frameOf({std::to_string(picked), "20270115 14:30:00 GMT"}));
    const bool binary = picked >= 201;
    while (fill(fd, buffer, 4, deadline)) {
      std::size_t n = 0;
      for (int i = 0; i < 4; ++i) n = (n << 8) | static_cast<unsigned char>(buffer[i]);
      if (!fill(fd, buffer, 4 + n, deadline)) break;
      const std::string frame = buffer.substr(0, 4 + n);
      buffer.erase(0, 4 + n);
      {
        std::lock_guard lock(mutex_);
        frames_.push_back(frame);
      }
      const bool startApi = binary ? frame.substr(4, 4) == std::string("\0\0\x01\x0f", 4)
                                   : frame.substr(4, 3) == std::string("71\0", 3);
      if (!startApi) continue;
      if (binary) {
        // managedAccounts "DU111", nextValidId 41
        sendAll(fd, u32(11) + std::string("\0\0\0\xd7\x0a\x05"
                                          "DU111",
                                          11));
        sendAll(fd, u32(6) + std::string("\0\0\0\xd1\x08\x29", 6));
      } else {
        sendAll(fd, frameOf({"15", "1", "DU111"}));
        sendAll(fd, frameOf({"9", "1", "41"}));
      }
    }
  }

  std::atomic<int> min_, max_;
  Refuse how_;
  int connections_;
  std::chrono::seconds lifetime_;
  int listen_ = -1;
  int port_ = 0;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> close_{false};
  std::mutex mutex_;
  std::vector<std::string> hellos_;
  std::vector<std::string> frames_;
  std::thread thread_;
};

}  // namespace quillon::tws::testing
