// Micro benchmarks of the bridge's tick path on the reader thread, without output: the whole path
// from received bytes (frame split, field decode, the gateway-event receiver's tickPrice into the
// price feed with its lock: request-ID lookup, price store and throttle check), and the callback
// alone.
// The real monotonic clock is used; the output goes to /dev/null and carries one line per second
// per symbol, which is the throttle working, not a cost per tick.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <string>

#include "app/quillon_app.h"
#include "host/clock.h"
#include "host/output.h"
#include "tws/stream_decoder.h"

namespace {

constexpr int kFramesPerChunk = 1024;

void append_u32(std::string& out, std::uint32_t n) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((n >> shift) & 0xFF));
}

// The same storm at 213: protobuf tickPrice {1: id, 2: 4, 3: price, 4: "1", 5: 0} after id 201.
std::string protobuf_tick_chunk() {
  std::string out;
  for (int i = 0; i < kFramesPerChunk; ++i) {
    const double price = 20000.0 + i * 0.25;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &price, sizeof bits);
    std::string payload = {0x08, static_cast<char>((i & 1) ? 101 : 100), 0x10, 0x04, 0x19};
    for (int b = 0; b < 8; ++b) payload.push_back(static_cast<char>((bits >> (8 * b)) & 0xFF));
    payload += std::string("\x22\x01\x31\x28\x00", 5);
    append_u32(out, static_cast<std::uint32_t>(4 + payload.size()));
    append_u32(out, 201);
    out += payload;
  }
  return out;
}

// What the gateway sends during a storm: tickPrice LAST frames for request IDs 100 and 101.
std::string tick_chunk() {
  std::string out;
  for (int i = 0; i < kFramesPerChunk; ++i) {
    char price[32];
    auto end = std::to_chars(price, price + sizeof price, 20000.0 + i * 0.25).ptr;
    std::string payload = std::string("1") + '\0' + "6" + '\0' + ((i & 1) ? "101" : "100") + '\0' +
                          "4" + '\0' + std::string(price, end) + '\0' + "1" + '\0' + "0" + '\0';
    const auto n = static_cast<std::uint32_t>(payload.size());
    out.push_back(static_cast<char>(n >> 24));
    out.push_back(static_cast<char>(n >> 16));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n));
    out += payload;
  }
  return out;
}

struct Fixture {
  Fixture() : null_fd(::open("/dev/null", O_WRONLY | O_CLOEXEC)), out(null_fd, null_fd) {
    settings.CONTRACTS = {"MNQ", "MES"};
  }
  ~Fixture() { ::close(null_fd); }
  int null_fd;
  quillon::Settings settings;
  quillon::Output out;
  quillon::SystemClock clock;
};

// Argument: the server version, 193 (text frames) or 213 (protobuf frames).
void BM_TickPath(benchmark::State& state) {
  Fixture fx;
  quillon::QuillonApp app(fx.settings, fx.out, fx.clock);
  app.price_feed().restart();  // the request-ID map of a new connection
  quillon::tws::StreamDecoder decoder(app.events());
  const int version = static_cast<int>(state.range(0));
  decoder.setServerVersion(version);
  const std::string chunk = version >= 201 ? protobuf_tick_chunk() : tick_chunk();
  for (auto _ : state) {
    if (!decoder.feed(chunk)) state.SkipWithError("stream corrupt");
  }
  state.SetItemsProcessed(state.iterations() * kFramesPerChunk);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunk.size()));
}
BENCHMARK(BM_TickPath)->Arg(193)->Arg(213);

void BM_TickPriceCallback(benchmark::State& state) {
  Fixture fx;
  quillon::QuillonApp app(fx.settings, fx.out, fx.clock);
  app.price_feed().restart();
  quillon::tws::EWrapper& events = app.events();
  const quillon::tws::TickAttrib attrib{};
  double price = 20000.0;
  long req = 100;
  for (auto _ : state) {
    events.tickPrice(req, 4, price, attrib);
    req ^= 1;  // 100 and 101 alternate, as in the storm
    price += 0.25;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TickPriceCallback);

}  // namespace
