/*
 * Opens a stream connection and moves bytes over it. connectTcp connects in non-blocking mode so
 * that waitConnected can bound the wait with poll, then puts the socket back into blocking mode
 * for sendAll and recvSome. The caller owns the returned descriptor and has to close it.
 */
#include "tws/tcp_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillon::tws {

namespace {

bool waitConnected(int fd, std::chrono::milliseconds timeout, std::string& reason) {
  pollfd p{fd, POLLOUT, 0};
  int n = 0;
  do {
    n = ::poll(&p, 1, static_cast<int>(timeout.count()));
  } while (n < 0 && errno == EINTR);
  if (n == 0) {
    reason = "connection timed out";
    return false;
  }
  // A socket becomes writable when its connect ends either way; SO_ERROR then tells success (0)
  // from failure.
  int err = 0;
  socklen_t len = sizeof err;
  if (n < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err != 0) {
    reason = std::strerror(err);
    return false;
  }
  return true;
}

}  // namespace

int connectTcp(const std::string& host, int port, std::chrono::milliseconds timeout,
               std::string& reason) {
  if (port <= 0 || port > 65535) {
    reason = "invalid port " + std::to_string(port);
    return -1;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
  if (rc != 0) {
    reason = std::string("cannot resolve host: ") + ::gai_strerror(rc);
    return -1;
  }
  // Each failed address overwrites reason, so the last failure is the one reported; after a
  // success its text means nothing.
  reason = "no address";
  int fd = -1;
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      reason = std::strerror(errno);
      continue;
    }
    bool connected = false;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      connected = true;
    } else if (errno == EINPROGRESS) {
      // Each address gets the full timeout: at 2000 ms, two silent ones take about 4 seconds.
      connected = waitConnected(fd, timeout, reason);
    } else {
      reason = std::strerror(errno);
    }
    if (connected) {
      int flags = ::fcntl(fd, F_GETFL);
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      break;
    }
    ::close(fd);
    // Leaves -1 to return if this was the last address.
    fd = -1;
  }
  ::freeaddrinfo(list);
  return fd;
}

// send may take only part of the bytes, so the rest is offered again; after false, some may
// already have gone out.
bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

long recvWithin(int fd, char* buf, std::size_t size, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  int n = 0;
  do {
    n = ::poll(&p, 1, static_cast<int>(timeout.count()));
  } while (n < 0 && errno == EINTR);
  if (n == 0) return -2;
  if (n < 0) return -1;
  return recvSome(fd, buf, size);
}

// size must be above zero: a zero-length read also returns 0, which reads as a closed peer.
long recvSome(int fd, char* buf, std::size_t size) {
  ssize_t n = 0;
  do {
    n = ::recv(fd, buf, size, 0);
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace quillon::tws
