// Our client of the TWS API socket protocol (IB Gateway / TWS): the text protocol v176..193 and
// the protobuf protocol at 213 (tws/protocol_offer.h says which is offered when). The requests and
// the callbacks are the same in both; only the bytes differ.
//
// Threads: connect() runs on one thread at a time and never while run() is active (the bridge
// connects on the main thread at start-up, later on its watch thread once the reader thread's loop
// has returned); disconnect() may be called from any thread, also while run() is active (the main
// thread at shutdown, the watch thread for a silent gateway or a failed attempt, the owner's
// teardown); run() is the message loop of the reader thread and delivers every callback of
// EWrapper on that thread, but connectionClosed (below). Requests may be called from any thread:
// each is encoded and written whole under one send mutex, so requests of two threads never
// interleave on the wire. Locks: no EWrapper callback is ever made while the client holds its send
// or state mutex.
// Outcomes: every request returns its RequestOutcome (tws/request_outcome.h) to its caller, who
// reports it: a request while not connected sends nothing and returns 504 "Not connected"; it is
// never queued. A text argument with a byte outside printable ASCII is refused the same way (579).
// A write that fails ends the connection (connectionClosed, once) and returns 509. The client
// itself reports none of these through error(); IB's clients report them under the ticker id for
// reqMktData, the order id for placeOrder and -1 otherwise, and a caller that writes them does too.
// Pacing: no more than 50 requests go out in any one second (IB's limit, src/tws/pacing.h); a
// request above it waits in the sending call, in order, until the window has room.
//
// Negotiation: connect() offers the protocols of the choice (setProtocolChoice, automatic by
// default) in turn, each on its own TCP connection within the one deadline; an offer the gateway
// refuses (a closed connection, 506, a version outside it) is followed by the other. Once
// connected, negotiation() says which protocol and version, and after which refusals.
// Failures: connect() returns a ConnectOutcome: failed (502, or 509 when startApi cannot be
// written), an unsupported server version (506), already connected (501); the TCP connect and
// the handshake reply share one deadline, 10 s from the call or the caller's own, so that a caller
// whose wait for the gateway began before the call is not held past it; frames that come before
// the two-field reply are skipped. Broken framing (a length prefix out of range, a frame that does
// not end in a field terminator) is reported through error(-1, 507, ...) and the connection is
// closed; a message whose content does not decode is skipped with one error(-1, 505, "Skipped a
// message that does not decode: ...") and the connection goes on.
// connectionClosed() is reported exactly once per connection, on the thread that ends it: the
// caller of disconnect() or of a request whose write failed, or the reader thread when the server
// closes or the stream breaks.
// An exception thrown by an EWrapper callback (one of a message, connectionClosed, or the error
// reporting a broken stream) is caught, reported through error(-1, CALLBACK_EXCEPTION = 599,
// "Exception in a callback: ...", "") and goes no further: the loop goes on, and neither the
// reader thread nor disconnect() is ended by it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tws/ewrapper.h"
#include "tws/protocol_offer.h"
#include "tws/records.h"
#include "tws/request_outcome.h"

namespace quillon::tws {

class EClient {
 public:
  explicit EClient(EWrapper* wrapper);
  ~EClient();
  EClient(const EClient&) = delete;
  EClient& operator=(const EClient&) = delete;

  // Which protocols connect() may offer; connect()'s thread, between connections.
  void setProtocolChoice(ProtocolChoice choice);
  // TCP connect (name resolved, IPv4 or IPv6), the handshake (see Negotiation), then startApi.
  // Synchronous: returns once the server version is known and startApi is sent, or a failure once
  // `deadline` has passed without it (the first form: 10 s from the call).
  [[nodiscard]] ConnectOutcome connect(const std::string& host, int port, int clientId);
  [[nodiscard]] ConnectOutcome connect(const std::string& host, int port, int clientId,
                                       std::chrono::steady_clock::time_point deadline);
  // The message loop: reads and dispatches until the connection ends, then returns.
  void run();
  bool isConnected() const;
  // Closes the socket; run() then returns and connectionClosed() is reported (once).
  void disconnect();
  // The negotiated server version; 0 before the handshake.
  int serverVersion() const;
  // The protocol of the connection (of the last one once it has ended); any thread.
  WireProtocol protocol() const;
  // How the last connect() that connected negotiated, e.g. "protobuf protocol at server version
  // 213, offered v213 after v176..193 was refused (the server closed the connection during the
  // handshake)"; "" before.
  std::string negotiation() const;
  // Whether placeOrder in the negotiated protocol carries Order::whatIf. The text protocol does; the
  // protobuf placeOrder writes only the fields the bridge's own orders set, and without the flag a
  // what-if would go out as a real order, so a caller asks here before it sends one.
  bool carriesWhatIf() const { return protocol() == WireProtocol::Text; }
  // The server's connection time text from the handshake (opaque).
  std::string connectionTime() const;
  // Bytes read from the server by run() so far, over every connection; any thread. A change means
  // the server has sent something.
  std::uint64_t bytesReceived() const;

  // requests: each returns its outcome (see above)
  [[nodiscard]] RequestOutcome reqAccountUpdates(bool subscribe, const std::string& acctCode);
  [[nodiscard]] RequestOutcome reqPnL(int reqId, const std::string& account,
                                      const std::string& modelCode);
  [[nodiscard]] RequestOutcome cancelPnL(int reqId);
  [[nodiscard]] RequestOutcome reqMarketDataType(int marketDataType);
  [[nodiscard]] RequestOutcome reqMktData(long tickerId, const Contract& contract,
                                          const std::string& genericTicks, bool snapshot,
                                          bool regulatorySnapshot,
                                          const std::vector<TagValue>& mktDataOptions);
  [[nodiscard]] RequestOutcome reqExecutions(int reqId, const ExecutionFilter& filter);
  [[nodiscard]] RequestOutcome reqOpenOrders();
  // The open orders of every client ID of the account (openOrder, orderStatus, openOrderEnd).
  [[nodiscard]] RequestOutcome reqAllOpenOrders();
  [[nodiscard]] RequestOutcome reqCurrentTime();
  // Contract details (tws/contract_details.h): only at the versions whose layout is proven.
  [[nodiscard]] RequestOutcome reqContractDetails(int reqId, const Contract& contract);
  [[nodiscard]] RequestOutcome cancelOrder(long orderId,
                                           const std::string& manualOrderCancelTime = "");
  [[nodiscard]] RequestOutcome placeOrder(long orderId, const Contract& contract,
                                          const Order& order);

 private:
  bool pb() const;
  struct Impl;
  std::unique_ptr<Impl> _impl;
};

}  // namespace quillon::tws
