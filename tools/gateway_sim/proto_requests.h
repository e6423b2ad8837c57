// Decodes one protobuf request (a frame whose binary id is above 200) into the same named request
// the text decoder makes (request_decoder.h), so that the session serves both forms alike. Pure.
//
// Presence as a client writes it: a field that is absent is left out of Request::fields, never
// read as zero, except where absence has a meaning of its own: an absent transmit is "0" (the
// client holds the order for a later one of its chain), an absent subscribe is "0" (unsubscribe).
// Bools present are "1"/"0", conditions' conjunctions "a"/"o" as in the text form.
#pragma once

#include <cstdint>
#include <string_view>

#include "gateway_sim/request_decoder.h"

namespace quillon::sim {

// `id` is the binary id (classic id + 200). An id the simulator does not read gives the name
// "unknown"; a payload that is not a protobuf message sets Request::error.
Request decode_proto_request(std::uint32_t id, std::string_view payload);

// One client frame of server version 201 and up: protobuf when `id` is above 200, else the text
// fields after the binary id. A request in the form its family does not have at `version` (text
// where it is protobuf, protobuf where it is still text) is decoded but flagged in
// Request::error, as a gateway would not read it.
Request decode_binary_request(std::uint32_t id, std::string_view payload, int version);

}  // namespace quillon::sim
