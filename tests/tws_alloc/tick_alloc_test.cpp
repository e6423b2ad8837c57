// The tick path allocates nothing: decoding a TICK_PRICE frame (with its derived tickSize) and
// feeding it through the stream decoder make no heap allocation, in the text protocol and in the
// protobuf one. This binary replaces the global
// operator new to count; nothing else lives here.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "tws/message_decoder.h"
#include "tws/stream_decoder.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  if (counting) ++allocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// GCC flags free() of operator new's memory; operator new is malloc here, so the pair matches.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace quillon::tws {
namespace {

struct Sink : EWrapper {
  int ticks = 0;
  void tickPrice(long, int, double, const TickAttrib&) override { ++ticks; }
  void tickSize(long, int, double) override { ++ticks; }
};

std::string tickFrame() {
  std::string body(
      "1\0"
      "6\0"
      "100\0"
      "4\0"
      "21050.25\0"
      "3\0"
      "0\0",
      23);
  return std::string("\0\0\0\x17", 4) + body;
}

TEST(TickPath, DecodingATickPriceFrameAllocatesNothing) {
  const std::string bytes = tickFrame();
  Sink sink;
  StreamDecoder decoder(sink);
  decoder.setServerVersion(193);
  ASSERT_TRUE(decoder.feed(bytes));  // warm: the buffer has its capacity now
  allocations = 0;
  counting = true;
  for (int i = 0; i < 100; ++i) {
    decodeMessage(std::string_view(bytes).substr(4), 193, sink);
    decoder.feed(bytes);
  }
  counting = false;
  EXPECT_EQ(allocations.load(), 0);
  EXPECT_EQ(sink.ticks, 2 + 400);
}

// The same at 213: a protobuf tickPrice (type 4, size "1", attribute bits 0) and a tickSize, each
// parsed into the decoder's own message, which keeps its storage from one frame to the next.
TEST(TickPath, DecodingProtobufTickFramesAllocatesNothing) {
  const std::string bytes(
      "\x00\x00\x00\x16\x00\x00\x00\xc9\x08\x64\x10\x04\x19\x00\x00\x00\x00\x90\x8e\xd4\x40"
      "\x22\x01\x31\x28\x00"
      "\x00\x00\x00\x10\x00\x00\x00\xca\x08\x64\x10\x08\x1a\x06\x31\x32\x33\x34\x35\x36",
      46);
  Sink sink;
  StreamDecoder decoder(sink);
  decoder.setServerVersion(213);
  ASSERT_TRUE(decoder.feed(bytes));  // warm: the buffer and the messages have their storage now
  ASSERT_EQ(sink.ticks, 3);
  allocations = 0;
  counting = true;
  for (int i = 0; i < 100; ++i) decoder.feed(bytes);
  counting = false;
  EXPECT_EQ(allocations.load(), 0);
  EXPECT_EQ(sink.ticks, 3 + 300);
}

}  // namespace
}  // namespace quillon::tws
