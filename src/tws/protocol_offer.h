// Which server versions the client offers in its hello, and in which order it tries its two
// protocols. Each offer is one contiguous range, and only ranges whose every version the client
// speaks: the text protocol 176..193, or the protobuf protocol at 213 alone. The versions between
// (194..212) change text layouts no recorded vector covers and are never offered. Pure; no I/O.
//
// A refused offer (the gateway closes the connection during the handshake, answers 506, or
// answers a version outside the range) is followed at once, on a new connection within the same
// deadline, by the other protocol's offer when the choice is automatic. Automatic tries first the
// protocol of the last connection that was accepted (text before any), so that a reconnection to
// the same gateway is not refused first every time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::tws {

enum class WireProtocol { Text, Protobuf };
// What the user allows: either protocol (text first) or only one.
enum class ProtocolChoice { Auto, Text, Protobuf };

struct VersionRange {
  int min = 0;
  int max = 0;
  bool contains(int version) const { return version >= min && version <= max; }
};

VersionRange rangeOf(WireProtocol protocol);
// "v176..193", "v213": the offer as the hello writes it.
std::string offerText(WireProtocol protocol);
// "text", "protobuf".
const char* protocolName(WireProtocol protocol);
// The offers to make, in order, for one connect().
std::vector<WireProtocol> offerOrder(ProtocolChoice choice, WireProtocol lastAccepted);

// "auto", "text", "protobuf" (as the setting writes them); nullopt for anything else.
std::optional<ProtocolChoice> protocolChoiceNamed(std::string_view name);

}  // namespace quillon::tws
