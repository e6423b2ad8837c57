/*
 * Unread bytes sit in one string behind the offset _start, so taking a frame only moves the
 * offset; the part already read is erased at the next append. Frames leave by two routes:
 * takeFrame() returns a payload and always reads the plain framing, while drain() chooses the
 * framing by server version and passes each payload to dispatch(). Both refuse to go on after a
 * corrupt frame until reset().
 */
#include "tws/stream_decoder.h"

#include "tws/binary_frame.h"
#include "tws/frame_reader.h"
#include "tws/message_decoder.h"

namespace quillon::tws {

void StreamDecoder::reset() {
  _serverVersion = 0;
  _buffer.clear();
  _start = 0;
  _corrupt = false;
  _problemCode = 0;
  _problem.clear();
}

void StreamDecoder::append(std::string_view bytes) {
  compact();
  _buffer.append(bytes);
}

void StreamDecoder::compact() {
  if (_start == 0) return;
  _buffer.erase(0, _start);
  _start = 0;
}

bool StreamDecoder::feed(std::string_view bytes) {
  if (_corrupt) return false;
  append(bytes);
  return drain();
}

std::optional<std::string> StreamDecoder::takeFrame() {
  if (_corrupt) return std::nullopt;
  FrameResult f = readFrame(std::string_view(_buffer).substr(_start));
  if (f.status == FrameStatus::Corrupt) {
    _corrupt = true;
    _problemCode = BAD_LENGTH;
    _problem = std::string("Bad message length: ") + f.problem;
    return std::nullopt;
  }
  if (f.status == FrameStatus::NeedMore) return std::nullopt;
  // A copy, because the next append() may move or reallocate the buffer.
  std::string payload(f.payload);
  _start += f.consumed;
  return payload;
}

bool StreamDecoder::binaryIds() const {
  return _serverVersion >= BINARY_IDS_FROM;
}

bool StreamDecoder::drain() {
  while (!_corrupt) {
    const std::string_view rest = std::string_view(_buffer).substr(_start);
    FrameResult f = binaryIds() ? readBinaryIdFrame(rest) : readFrame(rest);
    if (f.status == FrameStatus::NeedMore) break;
    if (f.status == FrameStatus::Corrupt) {
      _corrupt = true;
      _problemCode = BAD_LENGTH;
      _problem = std::string("Bad message length: ") + f.problem;
      break;
    }
    // Moves past the frame before dispatch, whatever becomes of its message.
    _start += f.consumed;
    dispatch(f.payload);
  }
  // With nothing left unread, clearing here spares the next append() an erase.
  if (_start == _buffer.size()) {
    _buffer.clear();
    _start = 0;
  }
  return !_corrupt;
}

void StreamDecoder::dispatch(std::string_view payload) {
  std::string skipped;
  callReportingExceptions(_wrapper, [&] {
    DecodeResult r;
    if (!binaryIds()) {
      r = decodeMessage(payload, _serverVersion, _wrapper);
    } else if (const int id = readBinaryId(payload); id > LAST_TEXT_ID) {
      r = _pb.decode(id, payload.substr(BINARY_ID_SIZE), _wrapper);
    } else {
      r = decodeTextMessage(id, payload.substr(BINARY_ID_SIZE), _serverVersion, _wrapper);
    }
    if (r.status == DecodeStatus::Undecodable) skipped = std::move(r.problem);
  });
  // When decoding threw, skipped is still empty: the exception was already reported, and no second
  // error follows.
  if (skipped.empty()) return;
  callReportingExceptions(_wrapper, [&] {
    _wrapper.error(-1, BAD_MESSAGE, "Skipped a message that does not decode: " + skipped, "");
  });
}

}  // namespace quillon::tws
