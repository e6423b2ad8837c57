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

#include "tws/contract_details.h"
#include "tws/field_cursor.h"
#include "tws/order_encoder.h"
#include "tws/pacing.h"
#include "tws/pb_request_encoder.h"
#include "tws/protocol_offer.h"
#include "tws/protocol_version.h"
#include "tws/request_encoder.h"
#include "tws/request_outcome.h"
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

RequestOutcome notConnected() {
  return {NOT_CONNECTED, "Not connected"};
}

// How a handshake ended. A refusal of the offer (a version outside it, a 506 or a connection the
// server closed before its reply) is told apart from every other failure: the other protocol's
// offer may be accepted, and IB's client reports a version outside its window under its own code.
enum class HandshakeEnd { Done, Failed, Closed, UnsupportedVersion };

// True when `frame` (a frame before the version reply) is an error 506 of the server.
bool isUnsupportedVersionError(std::string_view frame) {
  FieldCursor in(frame);
  if (in.readInt() != 4) return false;
  in.skip();  // version
  in.skip();  // id
  return !in.failed() && in.readInt() == UNSUPPORTED_VERSION && !in.failed();
}

// One refused offer, for the text that names what was offered and what the gateway answered.
struct Refusal {
  WireProtocol protocol;
  HandshakeEnd end;
  std::string reason;
};

std::string refusalsText(const std::vector<Refusal>& refusals) {
  std::string text = "the gateway accepts neither ";
  for (std::size_t i = 0; i < refusals.size(); ++i) {
    if (i > 0) text += " nor ";
    text += offerText(refusals[i].protocol);
    text += " (";
    text += refusals[i].reason;
    text += ")";
  }
  return text;
}

}  // namespace

// Locks: sendMutex (one whole request at a time, its pacing wait included; taken first) then
// stateMutex (fd, connected, runActive, connectionTime, negotiation; held briefly, never across I/O
// other than shutdown/close). No EWrapper callback is made while either is held. The socket is
// closed by whoever ends the connection when no run() uses it, else by run().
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
  std::string negotiation;
  std::atomic<int> serverVersion{0};
  ProtocolChoice choice = ProtocolChoice::Auto;    // connect() only
  WireProtocol lastAccepted = WireProtocol::Text;  // connect() only
  std::atomic<bool> protobuf{false};               // the connection speaks the protobuf protocol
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

  // Sends one encoded request whole (nullopt: a text the protocol cannot carry). A failed write
  // ends the connection before the outcome is returned.
  RequestOutcome send(const std::optional<std::string>& frame) {
    if (!frame) return {INVALID_TEXT, "Invalid symbol in string"};
    bool failed = false;
    {
      std::lock_guard send(sendMutex);
      int target = -1;
      {
        std::lock_guard state(stateMutex);
        if (connected) target = fd;
      }
      if (target < 0) return notConnected();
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
    if (!failed) return {};
    endConnection();  // outside sendMutex: it reports connectionClosed
    return {SEND_FAILED, "Send failed: the connection is lost"};
  }

  // A request: refused at once while not connected, else encoded and sent.
  template <typename Encode>
  RequestOutcome request(Encode&& encode) {
    if (!connectedNow()) return notConnected();
    return send(encode());
  }

  bool connectedNow() const {
    std::lock_guard state(stateMutex);
    return connected;
  }

  HandshakeEnd handshake(int sock, VersionRange offer,
                         std::chrono::steady_clock::time_point deadline, std::string& reason);
};

HandshakeEnd EClient::Impl::handshake(int sock, VersionRange offer,
                                      std::chrono::steady_clock::time_point deadline,
                                      std::string& reason) {
  if (!sendAll(sock, encodeHello(offer.min, offer.max))) {
    reason = "the server closed the connection";
    return HandshakeEnd::Closed;
  }
  std::optional<std::string> reply;
  // The reply is the first frame of exactly two fields; a frame before it is skipped, as IB's
  // client does, and the wait for the reply goes on within the same time limit.
  for (;;) {
    if ((reply = decoder.takeFrame())) {
      if (isVersionReply(*reply)) break;
      if (isUnsupportedVersionError(*reply)) {
        reason = "the server answered 506 Unsupported version";
        return HandshakeEnd::UnsupportedVersion;
      }
      continue;
    }
    if (decoder.corrupt()) {
      reason = decoder.problem();
      return HandshakeEnd::Failed;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      reason = "no handshake reply from the server";
      return HandshakeEnd::Failed;
    }
    long n = recvWithin(sock, readBuffer.data(), readBuffer.size(), left);
    if (n == -2) continue;
    if (n <= 0) {
      reason = "the server closed the connection during the handshake";
      return HandshakeEnd::Closed;
    }
    decoder.append(std::string_view(readBuffer.data(), static_cast<std::size_t>(n)));
  }
  FieldCursor in(*reply);
  int version = in.readInt();
  std::string time = in.str();
  if (in.failed()) {
    reason = "bad handshake reply: " + in.problem();
    return HandshakeEnd::Failed;
  }
  if (!offer.contains(version)) {
    reason = "server version " + std::to_string(version) + " is outside " +
             std::to_string(offer.min) + ".." + std::to_string(offer.max);
    return HandshakeEnd::UnsupportedVersion;
  }
  serverVersion = version;
  decoder.setServerVersion(version);
  std::lock_guard state(stateMutex);
  connectionTime = time;
  return HandshakeEnd::Done;
}

EClient::EClient(EWrapper* wrapper) : _impl(std::make_unique<Impl>(wrapper)) {}

EClient::~EClient() {
  std::lock_guard state(_impl->stateMutex);
  if (_impl->fd >= 0 && !_impl->runActive) ::close(_impl->fd);
}

ConnectOutcome EClient::connect(const std::string& host, int port, int clientId) {
  return connect(host, port, clientId, std::chrono::steady_clock::now() + CONNECT_TIMEOUT);
}

ConnectOutcome EClient::connect(const std::string& host, int port, int clientId,
                                std::chrono::steady_clock::time_point deadline) {
  Impl& m = *_impl;
  {
    std::lock_guard state(m.stateMutex);
    if (m.connected || m.runActive) {
      return {ConnectResult::AlreadyConnected, ALREADY_CONNECTED, "Already connected."};
    }
    if (m.fd >= 0) ::close(m.fd);
    m.fd = -1;
  }
  m.serverVersion = 0;
  std::string reason;
  int sock = -1;
  const std::vector<WireProtocol> offers = offerOrder(m.choice, m.lastAccepted);
  std::vector<Refusal> refused;
  std::optional<WireProtocol> accepted;
  for (const WireProtocol protocol : offers) {
    if (const auto left = leftUntil(deadline); left.count() > 0) {
      sock = connectTcp(host, port, left, reason);
    } else {
      reason = "no time left to connect";
    }
    if (sock >= 0) {
      m.decoder.reset();
      const HandshakeEnd end = m.handshake(sock, rangeOf(protocol), deadline, reason);
      if (end == HandshakeEnd::Done) {
        accepted = protocol;
        break;
      }
      ::close(sock);
      m.serverVersion = 0;
      sock = -1;
      if (end != HandshakeEnd::Failed) {
        refused.push_back({protocol, end, reason});
        continue;
      }
    }
    // Nothing listens, or no reply in time: the other offer would fare no better. What was
    // refused before it is said first.
    if (!refused.empty())
      reason = refusalsText(refused) + "; " + offerText(protocol) + ": " + reason;
    break;
  }
  if (!accepted && refused.size() == offers.size()) {
    bool versionRefused = false;
    for (const Refusal& r : refused) versionRefused |= r.end == HandshakeEnd::UnsupportedVersion;
    // One offer (a protocol chosen): said as IB's client says it. Both: one text names both.
    reason = offers.size() == 1 ? refused.front().reason : refusalsText(refused);
    if (versionRefused) {
      return {ConnectResult::UnsupportedVersion, UNSUPPORTED_VERSION,
              "Unsupported version: " + reason};
    }
  }
  if (!accepted) {
    return {ConnectResult::Failed, CONNECT_FAIL,
            "Couldn't connect to TWS at " + host + ":" + std::to_string(port) + ": " + reason};
  }
  m.lastAccepted = *accepted;
  m.protobuf = *accepted == WireProtocol::Protobuf;
  std::string negotiated = std::string(protocolName(*accepted)) + " protocol at server version " +
                           std::to_string(m.serverVersion.load()) + ", offered " +
                           offerText(*accepted);
  for (const Refusal& r : refused) {
    negotiated += " after " + offerText(r.protocol) + " was refused (" + r.reason + ")";
  }
  {
    std::lock_guard state(m.stateMutex);
    m.fd = sock;
    m.connected = true;
  }
  m.closeReported = false;
  const auto startApi =
      m.protobuf ? pb::encodeStartApi(clientId, "") : encodeStartApi(clientId, "");
  if (RequestOutcome started = m.send(startApi); !started.sent()) {
    return {ConnectResult::Failed, started.code, std::move(started.text)};
  }
  // Another thread's disconnect() may have ended the connection already; it said so itself.
  if (!isConnected()) return {ConnectResult::Failed, 0, ""};
  {
    std::lock_guard state(m.stateMutex);
    m.negotiation = std::move(negotiated);
  }
  return {};
}

void EClient::run() {
  Impl& m = *_impl;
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

void EClient::setProtocolChoice(ProtocolChoice choice) {
  _impl->choice = choice;
}

std::string EClient::negotiation() const {
  std::lock_guard state(_impl->stateMutex);
  return _impl->negotiation;
}

WireProtocol EClient::protocol() const {
  return _impl->protobuf ? WireProtocol::Protobuf : WireProtocol::Text;
}

bool EClient::pb() const {
  return _impl->protobuf;
}

bool EClient::isConnected() const {
  return _impl->connectedNow();
}

void EClient::disconnect() {
  _impl->endConnection();
}

int EClient::serverVersion() const {
  return _impl->serverVersion;
}

std::string EClient::connectionTime() const {
  std::lock_guard state(_impl->stateMutex);
  return _impl->connectionTime;
}

std::uint64_t EClient::bytesReceived() const {
  return _impl->received.load(std::memory_order_relaxed);
}

RequestOutcome EClient::reqAccountUpdates(bool subscribe, const std::string& acctCode) {
  return _impl->request([&] {
    return pb() ? pb::encodeReqAccountUpdates(subscribe, acctCode)
                : encodeReqAccountUpdates(subscribe, acctCode);
  });
}

RequestOutcome EClient::reqPnL(int reqId, const std::string& account,
                               const std::string& modelCode) {
  return _impl->request([&] {
    return pb() ? pb::encodeReqPnL(reqId, account, modelCode)
                : encodeReqPnL(reqId, account, modelCode);
  });
}

RequestOutcome EClient::cancelPnL(int reqId) {
  return _impl->request([&] { return pb() ? pb::encodeCancelPnL(reqId) : encodeCancelPnL(reqId); });
}

RequestOutcome EClient::reqMarketDataType(int marketDataType) {
  return _impl->request([&] {
    return pb() ? pb::encodeReqMarketDataType(marketDataType)
                : encodeReqMarketDataType(marketDataType);
  });
}

RequestOutcome EClient::reqMktData(long tickerId, const Contract& contract,
                                   const std::string& genericTicks, bool snapshot,
                                   bool regulatorySnapshot,
                                   const std::vector<TagValue>& mktDataOptions) {
  return _impl->request([&] {
    if (pb()) {
      return pb::encodeReqMktData(tickerId, contract, genericTicks, snapshot, regulatorySnapshot,
                                  mktDataOptions);
    }
    return encodeReqMktData(tickerId, contract, genericTicks, snapshot, regulatorySnapshot,
                            mktDataOptions);
  });
}

RequestOutcome EClient::reqExecutions(int reqId, const ExecutionFilter& filter) {
  return _impl->request([&] {
    return pb() ? pb::encodeReqExecutions(reqId, filter) : encodeReqExecutions(reqId, filter);
  });
}

RequestOutcome EClient::reqOpenOrders() {
  return _impl->request([&] { return pb() ? pb::encodeReqOpenOrders() : encodeReqOpenOrders(); });
}

RequestOutcome EClient::reqAllOpenOrders() {
  return _impl->request(
      [&] { return pb() ? pb::encodeReqAllOpenOrders() : encodeReqAllOpenOrders(); });
}

RequestOutcome EClient::reqCurrentTime() {
  return _impl->request([&] { return pb() ? pb::encodeReqCurrentTime() : encodeReqCurrentTime(); });
}

RequestOutcome EClient::reqContractDetails(int reqId, const Contract& contract) {
  return _impl->request([&] { return encodeReqContractDetails(reqId, contract); });
}

RequestOutcome EClient::cancelOrder(long orderId, const std::string& manualOrderCancelTime) {
  return _impl->request([&] {
    return pb() ? pb::encodeCancelOrder(orderId, manualOrderCancelTime)
                : encodeCancelOrder(serverVersion(), orderId, manualOrderCancelTime);
  });
}

RequestOutcome EClient::placeOrder(long orderId, const Contract& contract, const Order& order) {
  return _impl->request([&] {
    return pb() ? pb::encodePlaceOrder(orderId, contract, order)
                : encodePlaceOrder(serverVersion(), orderId, contract, order);
  });
}

}  // namespace quillon::tws
