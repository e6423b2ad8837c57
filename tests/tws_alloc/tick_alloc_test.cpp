// The tick path allocates nothing: decoding a TICK_PRICE frame (with its derived tickSize) and
// feeding it through the stream decoder make no heap allocation. This binary replaces the global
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

}  // namespace
}  // namespace quillon::tws
