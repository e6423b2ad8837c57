#include "tws/eclient.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tws/field_cursor.h"
#include "tws/order_encoder.h"
#include "tws/pacing.h"
#include "tws/protocol_version.h"
#include "tws/request_encoder.h"
#include "tws/stream_decoder.h"
#include "tws/tcp_socket.h"
#include "tws/wire_limits.h"

namespace quillon::tws {

namespace {

// Time allowed for the TCP connect and the server's handshake reply together.
constexpr std::chrono::milliseconds CONNECT_TIMEOUT{10000};

// What is left of `deadline`, in whole milliseconds rounded up (0 once it has passed).
std::chrono::milliseconds leftUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return std::chrono::milliseconds{0};
  return std::chrono::ceil<std::chrono::milliseconds>(left);
}

// True when `payload` has exactly two fields (server version, connection time).
bool isVersionReply(std::string_view payload) {
  std::size_t fields = 0;
  for (char c : payload) fields += c == '\0' ? 1 : 0;
  return fields == 2;
}

// IB's client error codes.
constexpr int ALREADY_CONNECTED = 501;
constexpr int CONNECT_FAIL = 502;
constexpr int NOT_CONNECTED = 504;
constexpr int UNSUPPORTED_VERSION = 506;
constexpr int SOCKET_EXCEPTION = 509;
constexpr int INVALID_SYMBOL = 579;

}  // namespace

// Locks: sendMutex (one whole request at a time, its pacing wait included; taken first) then
// stateMutex (fd, connected, runActive, connectionTime; held briefly, never across I/O other than
// shutdown/close).
// The socket is closed by whoever ends the connection when no run() uses it, else by run().
struct EClient::Impl {
  explicit Impl(EWrapper* w) : wrapper(w), decoder(*w) {}

  EWrapper* wrapper;
  StreamDecoder decoder;  // connect() before run(), then the reader thread only
  std::mutex sendMutex;
  PacingGuard pacing;  // under sendMutex
  mutable std::mutex stateMutex;
  int fd = -1;
  bool connected = false;
  bool runActive = false;
  std::string connectionTime;
  std::atomic<int> serverVersion{0};
  std::atomic<bool> closeReported{true};
  std::atomic<std::uint64_t> received{0};
  std::vector<char> readBuffer = std::vector<char>(READ_CHUNK);

  // Runs a callback that the client makes of its own accord (connectionClosed, the error that
  // reports a broken stream). Like a callback of a decoded message, a failure it throws goes no
  // further than error(-1, CALLBACK_EXCEPTION, ...): it must not end the reader thread, nor the
  // caller's disconnect.
  template <typename Callback>
  void callSafely(Callback&& callback) {
    callReportingExceptions(*wrapper, std::forward<Callback>(callback));
  }

  void reportClosedOnce() {
    if (!closeReported.exchange(true)) callSafely([this] { wrapper->connectionClosed(); });
  }

  // Ends the connection from any thread: no more sends, the reader wakes, connectionClosed once.
  void endConnection() {
    int closing = -1;
    {
      std::lock_guard state(stateMutex);
      if (fd < 0) return;
      connected = false;
      ::shutdown(fd, SHUT_RDWR);
      if (!runActive) closing = fd;
    }
    if (closing >= 0) {
      std::lock_guard send(sendMutex);
      std::lock_guard state(stateMutex);
      if (fd == closing && !runActive) {
        ::close(fd);
        fd = -1;
      }
    }
    reportClosedOnce();
  }

  void notConnected(long id) { wrapper->error(id, NOT_CONNECTED, "Not connected", ""); }

  // Sends one encoded request whole; `id` is the id an error about it carries.
  void send(long id, const std::optional<std::string>& frame) {
    if (!frame) {
      wrapper->error(id, INVALID_SYMBOL, "Invalid symbol in string", "");
      return;
    }
    bool failed = false;
    {
      std::lock_guard send(sendMutex);
      int target = -1;
      {
        std::lock_guard state(stateMutex);
        if (connected) target = fd;
      }
      if (target < 0) {
        notConnected(id);
        return;
      }
      // Held back under the send mutex, so later requests of either thread queue behind it in
      // their order. The guard is asked again after the sleep rather than trusted to have waited
      // long enough.
      for (auto wait = pacing.delay(std::chrono::steady_clock::now()); wait.count() > 0;
           wait = pacing.delay(std::chrono::steady_clock::now())) {
        std::this_thread::sleep_for(wait);
      }
      failed = !sendAll(target, *frame);
      // Timed once written, so that a slow write never lets the next window start early.
      pacing.sent(std::chrono::steady_clock::now());
    }
    if (failed) {
      wrapper->error(id, SOCKET_EXCEPTION, "Send failed: the connection is lost", "");
      endConnection();
    }
  }

  bool connectedNow() const {
    std::lock_guard state(stateMutex);
    return connected;
  }

  bool handshake(int sock, std::chrono::steady_clock::time_point deadline, std::string& reason);
};

bool EClient::Impl::handshake(int sock, std::chrono::steady_clock::time_point deadline,
                              std::string& reason) {
  if (!sendAll(sock, encodeHello(MIN_SERVER_VERSION, MAX_SERVER_VERSION))) {
    reason = "the server closed the connection";
    return false;
  }
  std::optional<std::string> reply;
  // The reply is the first frame of exactly two fields; a frame before it is skipped, as IB's
  // client does, and the wait for the reply goes on within the same time limit.
  for (;;) {
    if ((reply = decoder.takeFrame())) {
      if (isVersionReply(*reply)) break;
      continue;
    }
    if (decoder.corrupt()) {
      reason = decoder.problem();
      return false;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      reason = "no handshake reply from the server";
      return false;
    }
    long n = recvWithin(sock, readBuffer.data(), readBuffer.size(), left);
    if (n == -2) continue;
    if (n <= 0) {
      reason = "the server closed the connection during the handshake";
      return false;
    }
    decoder.append(std::string_view(readBuffer.data(), static_cast<std::size_t>(n)));
  }
  FieldCursor in(*reply);
  int version = in.readInt();
  std::string time = in.str();
  if (in.failed()) {
    reason = "bad handshake reply: " + in.problem();
    return false;
  }
  if (version < MIN_SERVER_VERSION || version > MAX_SERVER_VERSION) {
    reason = "server version " + std::to_string(version) + " is outside " +
             std::to_string(MIN_SERVER_VERSION) + ".." + std::to_string(MAX_SERVER_VERSION);
    return false;
  }
  serverVersion = version;
  decoder.setServerVersion(version);
  std::lock_guard state(stateMutex);
  connectionTime = time;
  return true;
}

EClient::EClient(EWrapper* wrapper) : impl_(std::make_unique<Impl>(wrapper)) {}

EClient::~EClient() {
  std::lock_guard state(impl_->stateMutex);
  if (impl_->fd >= 0 && !impl_->runActive) ::close(impl_->fd);
}

bool EClient::connect(const std::string& host, int port, int clientId) {
  return connect(host, port, clientId, std::chrono::steady_clock::now() + CONNECT_TIMEOUT);
}

bool EClient::connect(const std::string& host, int port, int clientId,
                      std::chrono::steady_clock::time_point deadline) {
  Impl& m = *impl_;
  {
    std::lock_guard state(m.stateMutex);
    if (m.connected || m.runActive) {
      m.wrapper->error(-1, ALREADY_CONNECTED, "Already connected.", "");
      return false;
    }
    if (m.fd >= 0) ::close(m.fd);
    m.fd = -1;
  }
  m.decoder.reset();
  m.serverVersion = 0;
  std::string reason;
  int sock = -1;
  if (const auto left = leftUntil(deadline); left.count() > 0) {
    sock = connectTcp(host, port, left, reason);
  } else {
    reason = "no time left to connect";
  }
  if (sock >= 0 && !m.handshake(sock, deadline, reason)) {
    bool unsupported = reason.rfind("server version", 0) == 0;
    ::close(sock);
    m.serverVersion = 0;
    if (unsupported) {
      m.wrapper->error(-1, UNSUPPORTED_VERSION, "Unsupported version: " + reason, "");
      return false;
    }
    sock = -1;
  }
  if (sock < 0) {
    m.wrapper->error(
        -1, CONNECT_FAIL,
        "Couldn't connect to TWS at " + host + ":" + std::to_string(port) + ": " + reason, "");
    return false;
  }
  {
    std::lock_guard state(m.stateMutex);
    m.fd = sock;
    m.connected = true;
  }
  m.closeReported = false;
  m.send(-1, encodeStartApi(clientId, ""));
  return isConnected();
}

void EClient::run() {
  Impl& m = *impl_;
  int sock = -1;
  {
    std::lock_guard state(m.stateMutex);
    if (!m.connected || m.runActive) return;
    m.runActive = true;
    sock = m.fd;
  }
  bool ok = m.decoder.drain();
  while (ok) {
    long n = recvSome(sock, m.readBuffer.data(), m.readBuffer.size());
    if (n <= 0) break;
    m.received.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
    ok = m.decoder.feed(std::string_view(m.readBuffer.data(), static_cast<std::size_t>(n)));
  }
  if (!ok) {
    m.callSafely([&] { m.wrapper->error(-1, m.decoder.problemCode(), m.decoder.problem(), ""); });
  }
  {
    std::lock_guard send(m.sendMutex);
    std::lock_guard state(m.stateMutex);
    m.connected = false;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    if (m.fd == sock) m.fd = -1;
    m.runActive = false;
  }
  m.reportClosedOnce();
}

bool EClient::isConnected() const {
  return impl_->connectedNow();
}

void EClient::disconnect() {
  impl_->endConnection();
}

int EClient::serverVersion() const {
  return impl_->serverVersion;
}

std::string EClient::connectionTime() const {
  std::lock_guard state(impl_->stateMutex);
  return impl_->connectionTime;
}

std::uint64_t EClient::bytesReceived() const {
  return impl_->received.load(std::memory_order_relaxed);
}

void EClient::reqAccountUpdates(bool subscribe, const std::string& acctCode) {
  if (!isConnected()) return impl_->notConnected(-1);
  impl_->send(-1, encodeReqAccountUpdates(subscribe, acctCode));
}

void EClient::reqPnL(int reqId, const std::string& account, const std::string& modelCode) {
  if (!isConnected()) return impl_->notConnected(-1);
  impl_->send(-1, encodeReqPnL(reqId, account, modelCode));
}

void EClient::cancelPnL(int reqId) {
  if (!isConnected()) return impl_->notConnected(-1);
  impl_->send(-1, encodeCancelPnL(reqId));
}

void EClient::reqMarketDataType(int marketDataType) {
  if (!isConnected()) return impl_->notConnected(-1);
  impl_->send(-1, encodeReqMarketDataType(marketDataType));
}

void EClient::reqMktData(long tickerId, const Contract& contract, const std::string& genericTicks,
                         bool snapshot, bool regulatorySnapshot,
                         const std::vector<TagValue>& mktDataOptions) {
  if (!isConnected()) return impl_->notConnected(tickerId);
  impl_->send(tickerId, encodeReqMktData(tickerId, contract, genericTicks, snapshot,
                                         regulatorySnapshot, mktDataOptions));
}

void EClient::reqExecutions(int reqId, const ExecutionFilter& filter) {
  if (!isConnected()) return impl_->notConnected(-1);
  impl_->send(-1, encodeReqExecutions(reqId, filter));
}

void EClient::reqOpenOrders() {
  if (!isConnected()) return impl_->notConnected(-1);
  impl_->send(-1, encodeReqOpenOrders());
}

void EClient::reqAllOpenOrders() {
  if (!isConnected()) return impl_->notConnected(-1);
  impl_->send(-1, encodeReqAllOpenOrders());
}

void EClient::reqCurrentTime() {
  if (!isConnected()) return impl_->notConnected(-1);
  impl_->send(-1, encodeReqCurrentTime());
}

void EClient::cancelOrder(long orderId, const std::string& manualOrderCancelTime) {
  if (!isConnected()) return impl_->notConnected(-1);
  impl_->send(-1, encodeCancelOrder(serverVersion(), orderId, manualOrderCancelTime));
}

void EClient::placeOrder(long orderId, const Contract& contract, const Order& order) {
  if (!isConnected()) return impl_->notConnected(orderId);
  impl_->send(orderId, encodePlaceOrder(serverVersion(), orderId, contract, order));
}

}  // namespace quillon::tws
