// What became of a request of EClient, and of a connect(): returned to the caller on its own
// thread, never reported through EWrapper. Plain values; no lock, no I/O.
// The codes and texts are those IB's clients report for the same refusals, so that a caller can
// write them as it writes the gateway's own error reports.
#pragma once

#include <string>

namespace quillon::tws {

// IB's client error codes of a request our client refused.
inline constexpr int NOT_CONNECTED = 504;  // "Not connected": nothing was sent, nothing queued
inline constexpr int SEND_FAILED = 509;    // the write failed; the connection is ended
inline constexpr int INVALID_TEXT = 579;   // a text the protocol cannot carry: nothing was sent

// IB's client error codes of a connect() that did not connect.
inline constexpr int ALREADY_CONNECTED = 501;
inline constexpr int CONNECT_FAIL = 502;
inline constexpr int UNSUPPORTED_VERSION = 506;

// code 0: the request went out whole. Otherwise one of the codes above, with IB's text.
struct RequestOutcome {
  int code = 0;
  std::string text;
  bool sent() const { return code == 0; }
};

enum class ConnectResult {
  Connected,
  Failed,              // 502: nothing listens, the handshake failed or timed out; 509: startApi
  UnsupportedVersion,  // 506: the server's version is outside the window we speak
  AlreadyConnected,    // 501: a connection or its message loop is still there
};

// code and text as IB's client reports them ("Couldn't connect to TWS at host:port: reason");
// code 0 and no text once connected.
struct ConnectOutcome {
  ConnectResult result = ConnectResult::Connected;
  int code = 0;
  std::string text;
  bool connected() const { return result == ConnectResult::Connected; }
};

}  // namespace quillon::tws
