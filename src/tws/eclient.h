// Our client of the TWS API socket protocol (IB Gateway / TWS), text protocol v176..193.
//
// Threads: connect() runs on one thread at a time and never while run() is active (the bridge
// connects on the main thread at start-up, later on its watch thread once the reader thread's loop
// has returned); disconnect() may be called from any thread, also while run() is active (the main
// thread at shutdown, the watch thread for a silent gateway or a failed attempt, the owner's
// teardown); run() is the message loop of the reader thread and delivers every callback of
// EWrapper on that thread. Requests may be
// called from any thread: each is encoded and written whole under one send mutex, so requests of
// two threads never interleave on the wire. A request while not connected sends nothing and reports
// error(id, 504, "Not connected", "") on the calling thread, with the ids IB's Python client uses
// (the ticker id for reqMktData, the order id for placeOrder, -1 otherwise); it is never queued.
// A text argument with a byte outside printable ASCII is refused the same way (579).
// Pacing: no more than 50 requests go out in any one second (IB's limit, src/tws/pacing.h); a
// request above it waits in the sending call, in order, until the window has room.
//
// Failures: a failed connect() reports error(-1, 502, ...) (506 for a server version outside the
// window) and returns false; the TCP connect and the handshake reply share one deadline, 10 s from
// the call or the caller's own, so that a caller whose wait for the gateway began before the call
// is not held past it; frames that come before the two-field reply are skipped. Broken framing (a
// length prefix out of range, a frame that does not end in a field terminator) is reported through
// error(-1, 507, ...) and the connection is closed; a message whose content does not decode is
// skipped with one error(-1, 505, "Skipped a message that does not decode: ...") and the
// connection goes on.
// connectionClosed() is reported exactly once per connection, on the thread that ends it: the
// caller of disconnect(), or the reader thread when the server closes or the stream breaks.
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
#include "tws/records.h"

namespace quillon::tws {

class EClient {
 public:
  explicit EClient(EWrapper* wrapper);
  ~EClient();
  EClient(const EClient&) = delete;
  EClient& operator=(const EClient&) = delete;

  // TCP connect (name resolved, IPv4 or IPv6), handshake offering v176..193, then startApi.
  // Synchronous: returns once the server version is known, or false once `deadline` has passed
  // without it (the first form: 10 s from the call).
  bool connect(const std::string& host, int port, int clientId);
  bool connect(const std::string& host, int port, int clientId,
               std::chrono::steady_clock::time_point deadline);
  // The message loop: reads and dispatches until the connection ends, then returns.
  void run();
  bool isConnected() const;
  // Closes the socket; run() then returns and connectionClosed() is reported (once).
  void disconnect();
  // The negotiated server version; 0 before the handshake.
  int serverVersion() const;
  // The server's connection time text from the handshake (opaque).
  std::string connectionTime() const;
  // Bytes read from the server by run() so far, over every connection; any thread. A change means
  // the server has sent something.
  std::uint64_t bytesReceived() const;

  // requests
  void reqAccountUpdates(bool subscribe, const std::string& acctCode);
  void reqPnL(int reqId, const std::string& account, const std::string& modelCode);
  void cancelPnL(int reqId);
  void reqMarketDataType(int marketDataType);
  void reqMktData(long tickerId, const Contract& contract, const std::string& genericTicks,
                  bool snapshot, bool regulatorySnapshot,
                  const std::vector<TagValue>& mktDataOptions);
  void reqExecutions(int reqId, const ExecutionFilter& filter);
  void reqOpenOrders();
  // The open orders of every client ID of the account (openOrder, orderStatus, openOrderEnd).
  void reqAllOpenOrders();
  void reqCurrentTime();
  void cancelOrder(long orderId, const std::string& manualOrderCancelTime = "");
  void placeOrder(long orderId, const Contract& contract, const Order& order);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillon::tws
