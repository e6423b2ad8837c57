/*
 * Both readers judge the length as soon as its four bytes are there, before waiting for the
 * payload, so a bad length is reported at once. While bytes are lacking they return the default
 * result, NeedMore with nothing consumed.
 */
#include "tws/frame_reader.h"

#include <string>

#include "tws/wire_limits.h"

namespace quillon::tws {

FrameResult readFrame(std::string_view bytes) {
  FrameResult r;
  if (bytes.size() < 4) return r;
  std::size_t length = 0;
  // The cast keeps a byte of 0x80 or more from being sign-extended over the higher bytes. Bytes 00
  // 00 01 02 give 258.
  for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(bytes[i]);
  if (length > MAX_FRAME_LENGTH) {
    r.status = FrameStatus::Corrupt;
    r.problem = "frame length over the 16 MiB limit";
    return r;
  }
  if (length == 0) {
    r.status = FrameStatus::Corrupt;
    r.problem = "empty frame";
    return r;
  }
  if (bytes.size() - 4 < length) return r;
  // The zero check above keeps this index inside the payload.
  if (bytes[4 + length - 1] != '\0') {
    r.status = FrameStatus::Corrupt;
    r.problem = "frame does not end with a field terminator";
    return r;
  }
  r.status = FrameStatus::Frame;
  r.payload = bytes.substr(4, length);
  r.consumed = 4 + length;
  return r;
}

FrameResult readBinaryIdFrame(std::string_view bytes) {
  FrameResult r;
  if (bytes.size() < 4) return r;
  std::size_t length = 0;
  for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(bytes[i]);
  if (length > MAX_FRAME_LENGTH) {
    r.status = FrameStatus::Corrupt;
    r.problem = "frame length over the 16 MiB limit";
    return r;
  }
  if (length < 4) {
    r.status = FrameStatus::Corrupt;
    r.problem = "frame shorter than its message id";
    return r;
  }
  if (bytes.size() - 4 < length) return r;
  r.status = FrameStatus::Frame;
  // The payload still begins with the 4 id bytes.
  r.payload = bytes.substr(4, length);
  r.consumed = 4 + length;
  return r;
}

void appendLength(std::string& out, std::size_t length) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((length >> shift) & 0xFF));
  }
}

}  // namespace quillon::tws
