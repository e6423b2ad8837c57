// The TWS client's receive side after a valid handshake: arbitrary server bytes cut into frames
// and decoded into callbacks, every message id, truncated and oversized frames included. The
// first input byte picks the negotiated server version (176..193, or 213: frames with binary ids,
// protobuf payloads above id 200 and text ones below), the second the read size
// (1..256 bytes); the rest is the stream. Properties: no crash and no allocation sized by the
// peer (ASan's malloc limit); what is buffered stays within one frame plus one read; corruption
// is sticky and explained; the outcome does not depend on how the stream was cut.
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "tws/ewrapper.h"
#include "tws/protocol_version.h"
#include "tws/stream_decoder.h"
#include "tws/wire_limits.h"

namespace {

struct Sink final : quillon::tws::EWrapper {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillon::tws;
  if (size < 2) return 0;
  // 0..17: the text versions; 18: the protobuf one.
  constexpr int TEXT_VERSIONS = MAX_SERVER_VERSION - MIN_SERVER_VERSION + 1;
  const int pick = data[0] % (TEXT_VERSIONS + 1);
  const int version = pick < TEXT_VERSIONS ? MIN_SERVER_VERSION + pick : PROTOBUF_SERVER_VERSION;
  const std::size_t chunk = 1 + data[1];
  const std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);

  Sink sink_whole;
  StreamDecoder whole(sink_whole);
  whole.setServerVersion(version);
  whole.feed(stream);

  Sink sink;
  StreamDecoder decoder(sink);
  decoder.setServerVersion(version);
  bool healthy = true;
  for (std::size_t at = 0; at < stream.size(); at += chunk) {
    const bool fed = decoder.feed(stream.substr(at, chunk));
    if (!healthy) FUZZ_CHECK(!fed);  // sticky
    healthy = fed;
    FUZZ_CHECK(decoder.corrupt() == !healthy);
    if (healthy) FUZZ_CHECK(decoder.buffered() <= 4 + MAX_FRAME_LENGTH + chunk);
  }
  if (!healthy) FUZZ_CHECK(!decoder.problem().empty() && decoder.problemCode() != 0);

  FUZZ_CHECK(whole.corrupt() == decoder.corrupt());
  FUZZ_CHECK(whole.problemCode() == decoder.problemCode());
  if (!whole.corrupt()) FUZZ_CHECK(whole.buffered() == decoder.buffered());
  return 0;
}
