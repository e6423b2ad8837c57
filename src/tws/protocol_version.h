// The TWS API server versions this client speaks: the text protocol from 176 to 193, and the
// protobuf protocol at 213 (binary message ids, protobuf for every family the bridge uses). The
// versions between are never offered (tws/protocol_offer.h).
#pragma once

namespace quillon::tws {

inline constexpr int MIN_SERVER_VERSION = 176;
inline constexpr int MAX_SERVER_VERSION = 193;
inline constexpr int PROTOBUF_SERVER_VERSION = 213;

}  // namespace quillon::tws
