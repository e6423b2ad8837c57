/*
 * Builds whole frames, length then id then payload, and reads the id back once the length is
 * stripped.
 */
#include "tws/binary_frame.h"

#include <google/protobuf/message_lite.h>

#include "tws/frame_reader.h"

namespace quillon::tws {

namespace {
void appendId(std::string& out, int id) {
  // Goes through unsigned int first, so a negative id is not sign-extended where size_t is wider.
  appendLength(out, static_cast<std::size_t>(static_cast<unsigned int>(id)));
}
}  // namespace

std::string binaryFrame(int id, const google::protobuf::MessageLite* payload) {
  const std::size_t size = payload ? payload->ByteSizeLong() : 0;
  std::string out;
  out.reserve(8 + size);
  appendLength(out, BINARY_ID_SIZE + size);
  appendId(out, id);
  if (payload) payload->AppendToString(&out);
  return out;
}

std::string binaryTextFrame(int id, std::string_view fields) {
  std::string out;
  appendLength(out, BINARY_ID_SIZE + fields.size());
  appendId(out, id);
  out += fields;
  return out;
}

int readBinaryId(std::string_view payload) {
  unsigned int id = 0;
  for (std::size_t i = 0; i < BINARY_ID_SIZE; ++i) {
    // Without the cast, a byte from 0x80 up could sign-extend over the earlier ones; 00 00 00 C9
    // gives 201.
    id = (id << 8) | static_cast<unsigned char>(payload[i]);
  }
  return static_cast<int>(id);
}

}  // namespace quillon::tws
