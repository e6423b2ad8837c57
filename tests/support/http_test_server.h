// A scripted HTTP/1.1 server on 127.0.0.1 and an ephemeral port, for tests of HTTP clients.
// One thread accepts connections in turn; each gets the next scripted reply once its request head
// has arrived (the reply's parts, with a pause between them), then is closed, or kept open in
// silence for a reply that holds it. Connections beyond the script get 503. The server stops when
// destroyed or, at the latest, when its lifetime ends.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quillon::test {

struct ScriptedReply {
  std::vector<std::string> parts;      // the bytes sent back, as they are
  std::chrono::milliseconds pause{0};  // between two parts
  bool hold_open = false;              // after the parts, keep the connection open in silence
  bool wait_for_request = true;        // false: do not read the request before answering
};

// A complete response with Content-Length (or, when close_delimited, without it: the body ends
// where the connection closes) and Connection: close.
ScriptedReply http_reply(int status, std::string_view reason, std::string_view body,
                         bool close_delimited = false);
ScriptedReply redirect_reply(std::string_view location);
// Exactly these bytes.
ScriptedReply raw_reply(std::string raw);
// Accepts the connection and never sends a byte.
ScriptedReply never_answer_reply();
// Sends the head (with the whole body's length) and the first `sent` bytes of body, then falls
// silent.
ScriptedReply stalled_reply(std::string_view body, std::size_t sent);
// The reply cut into `count` parts sent `pause` apart.
ScriptedReply trickled(ScriptedReply reply, std::size_t count, std::chrono::milliseconds pause);

class HttpTestServer {
 public:
  explicit HttpTestServer(std::vector<ScriptedReply> script,
                          std::chrono::seconds lifetime = std::chrono::seconds(60));
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string base_url() const;
  // Every request head received (request line and headers), in order.
  std::vector<std::string> requests() const;
  int connections() const { return connections_.load(); }

 private:
  void run(std::chrono::steady_clock::time_point deadline);
  // True when the connection is to be held open.
  bool serve(int fd, const ScriptedReply& reply, std::chrono::steady_clock::time_point deadline);

  std::vector<ScriptedReply> script_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;  // guarded by mutex_
  std::vector<int> held_fds_;          // server thread only
  std::thread thread_;
};

}  // namespace quillon::test
