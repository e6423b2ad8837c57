// A bare TWS API client for the simulator's tests, written here on purpose (not src/tws): blocking
// loopback socket, hello, frames of NUL-terminated fields (or, from server version 201, frames of
// a binary id and a payload), and a reader that waits for a frame matching a predicate.
// Test-thread only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillon::sim::test {

using Frame = std::vector<std::string>;

struct BinaryFrame {
  std::uint32_t id = 0;
  std::string payload;
};

class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      throw std::runtime_error("connect failed");
    }
  }
  ~RawClient() { close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  void close() {
    // The descriptor is reset to -1 afterwards, so a test may close early and the destructor's
    // second call does nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  void send_bytes(const std::string& bytes) {
    std::size_t off = 0;
    while (off < bytes.size()) {
      // send() may accept only part of the data, hence the loop from `off`. MSG_NOSIGNAL turns a
      // write to a closed peer into an error, and so an exception, instead of a SIGPIPE that would
      // end the test process.
      ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send failed");
      off += static_cast<std::size_t>(n);
    }
  }

  void hello(const std::string& range = "v100..193") {
    // The explicit length 4 keeps the NUL, which a plain literal would lose. Only the version
    // range after it is length-prefixed: "v100..193" is sent behind the bytes 0, 0, 0, 9.
    std::string h("API\0", 4);
    h += be32(range.size()) + range;
    send_bytes(h);
  }

  void send(const Frame& fields) {
    std::string payload;
    // The last field gets its NUL too, so {"5", "1"} becomes a 4-byte payload and 8 bytes on the
    // wire.
    for (const auto& f : fields) payload += f + std::string(1, '\0');
    send_bytes(be32(payload.size()) + payload);
  }

  // Hello, server version, startApi; returns the server-version frame.
  Frame connect_api(int client_id = 7, const std::string& range = "v100..193") {
    hello(range);
    // The version frame must be read before startApi goes out. It is handed back to the caller and
    // does not appear in seen().
    auto version = next();
    if (!version) throw std::runtime_error("no server version");
    send({"71", "2", std::to_string(client_id), ""});
    return *version;
  }

  // The next frame, or nothing when the connection closed or `timeout` passed.
  std::optional<Frame> next(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // The buffer is tried before the clock and the socket, because one recv() can bring several
      // frames; a frame already buffered is returned even with a zero timeout.
      if (auto f = pop()) return f;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // poll() ignores a negative descriptor and would just sleep, so a closed client returns at
      // once.
      if (left.count() <= 0 || fd_ < 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buf[65536];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        return pop();
      }
      in_.append(buf, static_cast<std::size_t>(n));
    }
  }

  // From server version 201: the next frame's binary id and payload (protobuf, or text fields
  // each ending in NUL), or nothing when the connection closed or `timeout` passed.
  std::optional<BinaryFrame> next_binary(
      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (auto f = pop_binary()) return f;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || fd_ < 0 || closed_) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buf[65536];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        return pop_binary();
      }
      in_.append(buf, static_cast<std::size_t>(n));
    }
  }
  // Reads binary frames until one has id `id`; every frame read is kept in seen_binary().
  std::optional<BinaryFrame> wait_for_binary(
      std::uint32_t id, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      auto f = next_binary(left);
      if (!f) return std::nullopt;
      seen_binary_.push_back(*f);
      if (f->id == id) return f;
    }
  }
  const std::vector<BinaryFrame>& seen_binary() const { return seen_binary_; }
  void clear_seen_binary() { seen_binary_.clear(); }

  // Reads frames until one satisfies `pred`; every frame read is kept in seen().
  std::optional<Frame> wait_for(const std::function<bool(const Frame&)>& pred,
                                std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    // One deadline covers the whole wait, so a stream of frames that do not match cannot extend
    // it. Frames already in seen() are not tested again.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      auto f = next(left);
      if (!f) return std::nullopt;
      seen_.push_back(*f);
      if (pred(*f)) return f;
    }
  }
  // Waits for a frame with message id `id` (and, when given, field 1 or 2 equal to `key`).
  std::optional<Frame> wait_for_id(const std::string& id,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return wait_for([&](const Frame& f) { return !f.empty() && f[0] == id; }, timeout);
  }
  // True once the server has closed the connection (reads until then, at most `timeout`).
  bool wait_closed(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!closed_ && std::chrono::steady_clock::now() < deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // An empty result can mean a timeout or a close, so the loop decides on closed_, which is
      // set when next() finds the connection ended.
      if (auto f = next(left)) seen_.push_back(*f);
    }
    return closed_;
  }

  const std::vector<Frame>& seen() const { return seen_; }
  void clear_seen() { seen_.clear(); }
  // Gives direct access to the receive buffer without reading the socket; a change made here
  // alters what the next pop() parses.
  std::string& pending_bytes() { return in_; }

 private:
  static std::string be32(std::size_t n) {
    std::string s(4, '\0');
    // Most significant byte first: 300 becomes 0, 0, 1, 44.
    s[0] = static_cast<char>((n >> 24) & 0xFF);
    s[1] = static_cast<char>((n >> 16) & 0xFF);
    s[2] = static_cast<char>((n >> 8) & 0xFF);
    s[3] = static_cast<char>(n & 0xFF);
    return s;
  }
  std::optional<Frame> pop() {
    if (in_.size() < 4) return std::nullopt;
    // The cast through unsigned char prevents sign extension, where a byte of 0x80 would otherwise
    // set all the higher bits of the length.
    const std::uint32_t len =
        (static_cast<std::uint32_t>(static_cast<unsigned char>(in_[0])) << 24) |
        (static_cast<std::uint32_t>(static_cast<unsigned char>(in_[1])) << 16) |
        (static_cast<std::uint32_t>(static_cast<unsigned char>(in_[2])) << 8) |
        static_cast<std::uint32_t>(static_cast<unsigned char>(in_[3]));
    if (len > 0xFFFFFF) throw std::runtime_error("oversized frame from the simulator");
    // A partial frame stays in the buffer untouched until more bytes arrive.
    if (in_.size() < 4 + len) return std::nullopt;
    Frame f;
    std::string payload = in_.substr(4, len);
    in_.erase(0, 4 + len);
    std::size_t start = 0;
    // Two NULs in a row give an empty field, so positions are kept. A payload of length 0 gives a
    // frame without fields, which is why wait_for_id() checks for empty.
    while (start < payload.size()) {
      std::size_t nul = payload.find('\0', start);
      if (nul == std::string::npos) throw std::runtime_error("field without NUL");
      f.push_back(payload.substr(start, nul - start));
      start = nul + 1;
    }
    return f;
  }

  std::optional<BinaryFrame> pop_binary() {
    if (in_.size() < 4) return std::nullopt;
    const std::uint32_t len = read_be32(0);
    if (len < 4 || len > 0xFFFFFF) throw std::runtime_error("bad binary frame length");
    if (in_.size() < 4 + len) return std::nullopt;
    BinaryFrame f{read_be32(4), in_.substr(8, len - 4)};
    in_.erase(0, 4 + len);
    return f;
  }
  std::uint32_t read_be32(std::size_t at) const {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(in_[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(in_[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(in_[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(in_[at + 3]));
  }

  std::vector<BinaryFrame> seen_binary_;
  int fd_ = -1;
  bool closed_ = false;
  std::string in_;
  std::vector<Frame> seen_;
};

}  // namespace quillon::sim::test
