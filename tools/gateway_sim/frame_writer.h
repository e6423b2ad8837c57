// Puts one server message (messages.h) on the wire in the form the negotiated version gives it:
// a text frame below 201; from 201 a frame with the 4-byte binary id, holding the protobuf payload
// (id + 200) once the message's family is protobuf at that version (version_gates.h), its text
// fields after the classic id before. Pure.
//
// ERR_MSG is the one text layout that changes between the simulator's versions outside the
// message builders: from 194 it has no version field and ends with the time of the error in
// milliseconds, which is the time of sending here.
#pragma once

#include <cstdint>
#include <string>

#include "gateway_sim/messages.h"

namespace quillon::sim {

void append_message(std::string& out, const Message& m, int version, std::int64_t now_ms);

}  // namespace quillon::sim
