// The TCP transport of the client: connect by name (getaddrinfo; IPv4 and IPv6, each address
// tried in turn) with a time limit, whole writes, reads with a time limit. Thin wrappers over the
// POSIX calls; errors come back as values with a readable reason. No state of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace quillon::tws {

// A connected, blocking socket, or -1 with `reason` set.
int connectTcp(const std::string& host, int port, std::chrono::milliseconds timeout,
               std::string& reason);
// Writes all of `bytes` (no SIGPIPE). False when the connection is gone.
bool sendAll(int fd, std::string_view bytes);
// Waits at most `timeout` for bytes; >0 bytes read, 0 peer closed, -1 error, -2 timed out.
long recvWithin(int fd, char* buf, std::size_t size, std::chrono::milliseconds timeout);
// Blocking read: >0 bytes read, 0 peer closed or shut down, -1 error.
long recvSome(int fd, char* buf, std::size_t size);

}  // namespace quillon::tws
