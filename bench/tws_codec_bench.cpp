// Micro benchmarks of our TWS codec: decoding one TICK_PRICE frame (the hot path of the price
// feed; frame cut, field parse and callback) in the text protocol and in the protobuf one, and
// encoding the three orders of a bracket in both.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "tws/message_decoder.h"
#include "tws/order_encoder.h"
#include "tws/pb_request_encoder.h"
#include "tws/stream_decoder.h"

namespace {

using namespace quillon::tws;

// Ends each field with a NUL and puts a four-byte length in front that counts the body only. The
// seven tick fields used below give 2+2+4+2+9+2+2 = 23 body bytes, so the prefix is 00 00 00 17
// and the frame is 27 bytes long.
std::string frame(std::initializer_list<std::string_view> fields) {
  std::string body;
  for (auto f : fields) {
    body.append(f);
    body.push_back('\0');
  }
  std::string out;
  // Shifts of 24, 16, 8 and 0 write the most significant byte first.
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((body.size() >> shift) & 0xFF));
  }
  return out + body;
}

// Both callbacks leave their mark in `last`, which the loops then observe. A size is added rather
// than assigned, so a price stored before it still counts in the value.
struct Sink : EWrapper {
  double last = 0;
  void tickPrice(long, int, double price, const TickAttrib&) override { last = price; }
  void tickSize(long, int, double size) override { last += size; }
};

void BM_DecodeTickPriceMessage(benchmark::State& state) {
  const std::string bytes = frame({"1", "6", "100", "4", "21050.25", "3", "0"});
  // decodeMessage gets the payload without its length prefix. The view points into `bytes`, which
  // must outlive the loop.
  const std::string_view payload = std::string_view(bytes).substr(4);
  Sink sink;
  for (auto _ : state) {
    DecodeResult r = decodeMessage(payload, 193, sink);
    // Without these two the compiler could drop work whose result nobody reads.
    benchmark::DoNotOptimize(r.status);
    benchmark::DoNotOptimize(sink.last);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeTickPriceMessage);

// The same frame through the stream decoder: length check, buffering and dispatch included.
void BM_StreamTickPriceFrame(benchmark::State& state) {
  const std::string bytes = frame({"1", "6", "100", "4", "21050.25", "3", "0"});
  Sink sink;
  StreamDecoder decoder(sink);
  decoder.setServerVersion(193);
  for (auto _ : state) {
    // Each call hands over exactly one whole frame, so no partial frame is carried into the next
    // iteration.
    bool ok = decoder.feed(bytes);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(sink.last);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StreamTickPriceFrame);

// The same tick at 213: a protobuf tickPrice {1: 100, 2: 4, 3: 21050.25, 4: "3", 5: 0} after its
// 4-byte id, through the stream decoder.
void BM_StreamProtobufTickPriceFrame(benchmark::State& state) {
  const std::string bytes(
      "\x00\x00\x00\x16\x00\x00\x00\xc9\x08\x64\x10\x04\x19\x00\x00\x00\x00\x10\x8e\xd4\x40"
      "\x22\x01\x33\x28\x00",
      26);
  Sink sink;
  StreamDecoder decoder(sink);
  decoder.setServerVersion(213);
  for (auto _ : state) {
    bool ok = decoder.feed(bytes);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(sink.last);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StreamProtobufTickPriceFrame);

// The bridge's bracket: market entry, GTC stop in an OCA group, time-conditioned exit.
Order bracketOrder(std::string action, std::string type, std::string tif, long parentId,
                   bool transmit) {
  Order o;
  o.action = std::move(action);
  o.orderType = std::move(type);
  o.tif = std::move(tif);
  o.totalQuantity = 1;
  o.parentId = parentId;
  o.transmit = transmit;
  // A parentId of 0 marks the entry, which stays outside the OCA group; the stop and the exit
  // share one.
  if (parentId != 0) {
    o.ocaGroup = std::string("aq_MNQ_1001");
    o.ocaType = 1;
  }
  return o;
}

// Argument: the server version, 193 (text) or 213 (protobuf).
void BM_EncodeBracketOrders(benchmark::State& state) {
  const bool protobuf = state.range(0) >= 201;
  Contract c;
  c.symbol = std::string("MNQ");
  c.secType = std::string("FUT");
  c.exchange = std::string("CME");
  c.currency = std::string("USD");
  c.multiplier = std::string("2");
  c.lastTradeDateOrContractMonth = std::string("202606");
  Order entry = bracketOrder("BUY", "MKT", "DAY", 0, false);
  Order stop = bracketOrder("SELL", "STP", "GTC", 1001, false);
  stop.auxPrice = 20576.25;
  stop.outsideRth = true;
  Order exit = bracketOrder("SELL", "MKT", "DAY", 1001, true);
  auto when = std::make_shared<TimeCondition>();
  when->isMore = true;
  when->time = std::string("20250715-19:59:00");
  exit.conditions.push_back(when);
  for (auto _ : state) {
    auto a =
        protobuf ? pb::encodePlaceOrder(1001, c, entry) : encodePlaceOrder(193, 1001, c, entry);
    auto b = protobuf ? pb::encodePlaceOrder(1002, c, stop) : encodePlaceOrder(193, 1002, c, stop);
    auto d = protobuf ? pb::encodePlaceOrder(1003, c, exit) : encodePlaceOrder(193, 1003, c, exit);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(d);
  }
  state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_EncodeBracketOrders)->Arg(193)->Arg(213);

}  // namespace
