// The host protocol's versions. Version 1 is the protocol every host has spoken from the start;
// version 2 adds a `code`, `contract` and `order_id` to every status line, `role` and `exec_time`
// to fills, an `outcome` line for each signal that carries an `id`, and the `orders` line. A host
// chooses version 2 with a hello as its first stdin line; without one it is version 1, whose lines
// stay as they were byte for byte. The version is fixed for the process by the first line.
// Pure functions; the chosen version lives in Output.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "host/json.h"

namespace quillon {

inline constexpr int PROTOCOL_V1 = 1;
inline constexpr int PROTOCOL_V2 = 2;
inline constexpr std::array SUPPORTED_PROTOCOLS = {PROTOCOL_V1, PROTOCOL_V2};

// How long the bridge waits at start-up for the host's first line, before anything is written to
// stdout: a host that speaks version 2 writes its hello at once, and a host that writes nothing
// (version 1, waiting for `running`) costs the start-up this long.
inline constexpr std::chrono::milliseconds HELLO_WAIT{100};

// True for an object whose member "type" is exactly the text "hello".
bool is_hello(const json::Value& value);

// The version a hello asks for: its whole-number "protocol" when the bridge speaks it, else
// version 1 (`refusal` then says why, for the diagnostic).
int hello_protocol(const json::Value& hello, std::string& refusal);

// {"type": "hello", "protocol": N, "supported": [1, 2], "bridge": "quillon 0.1.0"}
json::Value hello_answer(int protocol, std::string_view bridge);

// The stdout line of `message` for a host of `protocol`, or nullopt when that version has no such
// line. Version 2 writes every member; version 1 leaves out what version 2 added (the `outcome`
// and `orders` lines; `code`, `contract` and `order_id` of a status line; `role` and `exec_time`
// of a fill).
std::optional<std::string> write_for_protocol(const json::Value& message, int protocol);

}  // namespace quillon
