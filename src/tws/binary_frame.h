// The frames of the protobuf protocol (server version 201 and later): a 4-byte big-endian length
// that counts what follows, a 4-byte big-endian message id, then the payload: a protobuf message
// when the id is above 200, NUL-terminated text fields (the text protocol's, without their id
// field) otherwise. Pure; no I/O.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace google::protobuf {
class MessageLite;
}

namespace quillon::tws {

// The first server version whose frames carry binary message ids.
inline constexpr int BINARY_IDS_FROM = 201;
// Ids above this carry a protobuf payload; the others text fields.
inline constexpr int LAST_TEXT_ID = 200;
// Bytes of the message id at the start of each frame.
inline constexpr std::size_t BINARY_ID_SIZE = 4;

// A whole frame of `id` and the serialized `payload` (nullptr: an empty payload).
std::string binaryFrame(int id, const google::protobuf::MessageLite* payload);
// A whole frame of `id` and text fields (each NUL-terminated already).
std::string binaryTextFrame(int id, std::string_view fields);
// The id at the start of a frame payload of at least BINARY_ID_SIZE bytes.
int readBinaryId(std::string_view payload);

}  // namespace quillon::tws
