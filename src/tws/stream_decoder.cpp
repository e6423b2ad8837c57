/*
 * Bytes gather in one string, readFrame cuts frames out of it, and each payload goes through
 * decodeMessage to the wrapper's callbacks. takeFrame and drain share the buffer and the start_
 * mark, so a handshake can take its reply and leave the frames behind it to drain. The server
 * version has to be set before drain runs, since every decode is given it.
 */
#include "tws/stream_decoder.h"

#include "tws/frame_reader.h"
#include "tws/message_decoder.h"

namespace quillon::tws {

void StreamDecoder::reset() {
  serverVersion_ = 0;
  buffer_.clear();
  start_ = 0;
  corrupt_ = false;
  problemCode_ = 0;
  problem_.clear();
}

void StreamDecoder::append(std::string_view bytes) {
  compact();
  buffer_.append(bytes);
}

// Runs once per append rather than once per frame, because erase moves the whole unread tail.
void StreamDecoder::compact() {
  if (start_ == 0) return;
  buffer_.erase(0, start_);
  start_ = 0;
}

bool StreamDecoder::feed(std::string_view bytes) {
  if (corrupt_) return false;
  append(bytes);
  return drain();
}

std::optional<std::string> StreamDecoder::takeFrame() {
  if (corrupt_) return std::nullopt;
  FrameResult f = readFrame(std::string_view(buffer_).substr(start_));
  if (f.status == FrameStatus::Corrupt) {
    corrupt_ = true;
    problemCode_ = BAD_LENGTH;
    problem_ = std::string("Bad message length: ") + f.problem;
    return std::nullopt;
  }
  if (f.status == FrameStatus::NeedMore) return std::nullopt;
  // The payload is copied out, as the next append may shift or reallocate buffer_.
  std::string payload(f.payload);
  start_ += f.consumed;
  return payload;
}

bool StreamDecoder::drain() {
  while (!corrupt_) {
    FrameResult f = readFrame(std::string_view(buffer_).substr(start_));
    if (f.status == FrameStatus::NeedMore) break;
    if (f.status == FrameStatus::Corrupt) {
      corrupt_ = true;
      problemCode_ = BAD_LENGTH;
      problem_ = std::string("Bad message length: ") + f.problem;
      break;
    }
    // Only the mark moves here; the bytes stay put while dispatch reads its view of them.
    start_ += f.consumed;
    dispatch(f.payload);
  }
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  return !corrupt_;
}

void StreamDecoder::dispatch(std::string_view payload) {
  std::string skipped;
  callReportingExceptions(wrapper_, [&] {
    DecodeResult r = decodeMessage(payload, serverVersion_, wrapper_);
    if (r.status == DecodeStatus::Undecodable) skipped = std::move(r.problem);
  });
  if (skipped.empty()) return;
  callReportingExceptions(wrapper_, [&] {
    wrapper_.error(-1, BAD_MESSAGE, "Skipped a message that does not decode: " + skipped, "");
  });
}

}  // namespace quillon::tws
