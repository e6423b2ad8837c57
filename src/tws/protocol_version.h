// The TWS API server versions this client offers in its handshake: the text protocol from 176 to
// 193. Versions from 201 on are protobuf-framed and never offered.
#pragma once

namespace quillon::tws {

inline constexpr int MIN_SERVER_VERSION = 176;
inline constexpr int MAX_SERVER_VERSION = 193;

}  // namespace quillon::tws
