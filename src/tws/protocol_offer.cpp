/*
 * Keeps the choice of protocol in plain functions: a protocol maps to its version range, and the
 * offer text is written from that same range, so the two cannot disagree.
 */
#include "tws/protocol_offer.h"

#include "tws/protocol_version.h"

namespace quillon::tws {

VersionRange rangeOf(WireProtocol protocol) {
  if (protocol == WireProtocol::Protobuf) return {PROTOBUF_SERVER_VERSION, PROTOBUF_SERVER_VERSION};
  return {MIN_SERVER_VERSION, MAX_SERVER_VERSION};
}

std::string offerText(WireProtocol protocol) {
  const VersionRange r = rangeOf(protocol);
  std::string text = "v";
  text += std::to_string(r.min);
  // A range of one version is written without the dots: 213 to 213 gives "v213", not "v213..213".
  if (r.max != r.min) {
    text += "..";
    text += std::to_string(r.max);
  }
  return text;
}

const char* protocolName(WireProtocol protocol) {
  return protocol == WireProtocol::Protobuf ? "protobuf" : "text";
}

std::vector<WireProtocol> offerOrder(ProtocolChoice choice, WireProtocol lastAccepted) {
  switch (choice) {
    case ProtocolChoice::Text:
      return {WireProtocol::Text};
    case ProtocolChoice::Protobuf:
      return {WireProtocol::Protobuf};
    case ProtocolChoice::Auto:
      // Only the automatic choice leaves the switch; it always returns both protocols, the last
      // accepted one first.
      break;
  }
  if (lastAccepted == WireProtocol::Protobuf) return {WireProtocol::Protobuf, WireProtocol::Text};
  return {WireProtocol::Text, WireProtocol::Protobuf};
}

// The match is exact and case-sensitive, so "Auto" or an empty name gives nullopt.
std::optional<ProtocolChoice> protocolChoiceNamed(std::string_view name) {
  if (name == "auto") return ProtocolChoice::Auto;
  if (name == "text") return ProtocolChoice::Text;
  if (name == "protobuf") return ProtocolChoice::Protobuf;
  return std::nullopt;
}

}  // namespace quillon::tws
