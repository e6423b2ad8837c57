// Cuts a TWS byte stream into frames. Wire: a 4-byte big-endian payload length L, then L payload
// bytes, each field of the payload ended by one NUL. The reader works on the caller's bytes and
// has three outcomes: need more bytes, one whole frame, or a corrupt stream (L over
// MAX_FRAME_LENGTH, L = 0, or a payload that does not end with NUL). Pure; no I/O, no allocation.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillon::tws {

enum class FrameStatus { NeedMore, Frame, Corrupt };

struct FrameResult {
  FrameStatus status = FrameStatus::NeedMore;
  std::string_view payload;  // FrameStatus::Frame: the L payload bytes (a view into the input)
  std::size_t consumed = 0;  // FrameStatus::Frame: 4 + L bytes to drop from the input
  const char* problem = "";  // FrameStatus::Corrupt: what is wrong
};

// Looks at the start of `bytes` for one frame.
FrameResult readFrame(std::string_view bytes);
// The same for the frames of the protobuf protocol (server version 201 and later), which begin
// with a 4-byte message id and whose protobuf payloads end in any byte: corrupt when L is over
// MAX_FRAME_LENGTH or shorter than the id.
FrameResult readBinaryIdFrame(std::string_view bytes);

// Appends the 4-byte big-endian length to `out`.
void appendLength(std::string& out, std::size_t length);

}  // namespace quillon::tws
