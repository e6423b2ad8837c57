// The receive side of a connection without the socket: bytes in as they arrive (any split), whole
// messages out as EWrapper callbacks. Holds the unread tail of the stream; never holds more than
// one frame (at most MAX_FRAME_LENGTH) plus one read.
//
// At server version 201 and later frames carry binary message ids (tws/binary_frame.h): protobuf
// payloads go to the protobuf decoder, text ones to the text decoder, by the id of each frame.
// Only broken framing ends the stream: once a length prefix is out of range (or a frame does not
// end in a field terminator), feed() returns false for good and problem() says why; the owner
// reports it and closes the connection. A message whose frame is intact but whose content does not
// decode (a number that does not parse, a count out of range, too few fields) is skipped with one
// error(-1, BAD_MESSAGE, "Skipped a message that does not decode: id 1 (TICK_PRICE), field 4 ...")
// and decoding goes on with the next message: one odd message must not stop trading.
// An exception (std::exception or other) thrown by a callback is caught for that one message and
// reported through error(-1, CALLBACK_EXCEPTION, ...); decoding goes on with the next message.
// Used by one thread at a time (the reader thread).
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "tws/ewrapper.h"
#include "tws/pb_message_decoder.h"

namespace quillon::tws {

// Our own error code (outside IB's ranges) for an exception thrown by an EWrapper callback.
inline constexpr int CALLBACK_EXCEPTION = 599;
// IB's client error codes: a broken stream (BAD_LENGTH), a message skipped (BAD_MESSAGE).
inline constexpr int BAD_LENGTH = 507;
inline constexpr int BAD_MESSAGE = 505;

// Runs `callback`; an exception it throws (std::exception or other) is reported through
// wrapper.error(-1, CALLBACK_EXCEPTION, ...) and goes no further. A throwing error callback is
// swallowed: nothing more can be reported.
template <typename Callback>
void callReportingExceptions(EWrapper& wrapper, Callback&& callback) {
  std::string thrown;
  try {
    callback();
    return;
  } catch (const std::exception& e) {
    thrown = e.what();
  } catch (...) {
    thrown = "unknown exception";
  }
  try {
    wrapper.error(-1, CALLBACK_EXCEPTION, "Exception in a callback: " + thrown, "");
  } catch (...) {
  }
}

class StreamDecoder {
 public:
  explicit StreamDecoder(EWrapper& wrapper) : _wrapper(wrapper) {}

  // From 201 on, every frame begins with a 4-byte message id: ids above 200 carry protobuf, the
  // others text fields; a frame of an id the bridge does not use is skipped by its length.
  void setServerVersion(int serverVersion) { _serverVersion = serverVersion; }
  // Forgets everything buffered and any corruption (a new connection).
  void reset();
  // Appends bytes and dispatches every whole message in them. False once the framing is broken.
  bool feed(std::string_view bytes);
  // Appends bytes without dispatching (the handshake reads its reply frame this way).
  void append(std::string_view bytes);
  // Takes the next whole frame's payload without dispatching it; nullopt when none is complete
  // (or the stream is corrupt).
  std::optional<std::string> takeFrame();
  // Dispatches every whole message already buffered.
  bool drain();

  bool corrupt() const { return _corrupt; }
  int problemCode() const { return _problemCode; }
  const std::string& problem() const { return _problem; }
  std::size_t buffered() const { return _buffer.size() - _start; }

 private:
  void compact();
  bool binaryIds() const;
  void dispatch(std::string_view payload);

  EWrapper& _wrapper;
  PbMessageDecoder _pb;
  int _serverVersion = 0;
  std::string _buffer;
  std::size_t _start = 0;  // first unread byte of _buffer
  bool _corrupt = false;
  int _problemCode = 0;
  std::string _problem;
};

}  // namespace quillon::tws
