// The storm fast path for tickPrice frames must read exactly what the general decoder reads, and
// must hand everything outside its plain form back to it.
#include "tws/tick_price_frame.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "event_recorder.h"
#include "host/json.h"
#include "tws/message_decoder.h"

namespace quillon::tws {
namespace {

std::string payloadOf(const std::vector<std::string>& fields) {
  std::string out;
  for (const auto& f : fields) out += f + '\0';
  return out;
}

double parsed(const std::string& text) {
  double v = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

TEST(PlainTickPrice, ReadsTheFormServersSend) {
  TickPriceFields t;
  ASSERT_TRUE(readPlainTickPrice(payloadOf({"1", "6", "101", "4", "21050.25", "3", "5"}), t));
  EXPECT_EQ(t.version, 6);
  EXPECT_EQ(t.reqId, 101);
  EXPECT_EQ(t.tickType, 4);
  EXPECT_EQ(t.price, 21050.25);
  EXPECT_EQ(t.size, 3.0);
  EXPECT_EQ(t.attrMask, 5);

  ASSERT_TRUE(readPlainTickPrice(payloadOf({"1", "3", "7", "1", "0.1", "0.5", "0"}), t));
  EXPECT_EQ(t.price, 0.1);
  EXPECT_EQ(t.size, 0.5);
  ASSERT_TRUE(readPlainTickPrice(payloadOf({"1", "6", "100", "4", "0", "0", "0"}), t));
  EXPECT_EQ(t.price, 0.0);
}

TEST(PlainTickPrice, LeavesEveryOtherFormToTheGeneralDecoder) {
  const std::vector<std::vector<std::string>> others = {
      {"1", "6", "100", "4", "-1", "3", "0"},                 // signed price
      {"1", "6", "100", "4", "2.1e4", "3", "0"},              // exponent
      {"1", "6", "100", "4", "Infinity", "3", "0"},           // IB's infinity
      {"1", "6", "100", "4", "", "3", "0"},                   // empty price
      {"1", "6", "100", "4", "21050.", "3", "0"},             // point without digits after
      {"1", "6", "100", "4", ".25", "3", "0"},                // point without digits before
      {"1", "6", "100", "4", "1.2.3", "3", "0"},              // two points
      {"1", "6", "100", "4", "1234567890123456", "3", "0"},   // mantissa beyond 15 digits
      {"1", "6", "100", "4", "21050.25", "", "0"},            // unset size
      {"1", "6", "100", "4", "21050.25", "2147483647", "0"},  // unset sentinel as the size
      {"1", "6", "100", "4", "21050.25", "3", "0", "extra"},  // a newer server's extra field
      {"1", "6", "100", "4", "21050.25", "3"},                // ends early
      {"1", "2", "100", "4", "21050.25", "3"},                // old version without a mask
      {"1", "6", "1234567890", "4", "21050.25", "3", "0"},    // request ID beyond 9 digits
      {"2", "6", "100", "4", "21050.25", "3", "0"},           // another message
  };
  for (const auto& fields : others) {
    TickPriceFields t;
    std::string shown;
    for (const auto& f : fields) shown += "'" + f + "' ";
    EXPECT_FALSE(readPlainTickPrice(payloadOf(fields), t)) << shown;
  }
  TickPriceFields t;
  EXPECT_FALSE(readPlainTickPrice(std::string("1\0"
                                              "6\0"
                                              "100\0"
                                              "4\0"
                                              "2",
                                              11),
                                  t));  // no NUL
}

TEST(PlainTickPrice, PricesAreTheCorrectlyRoundedValuesOfTheirText) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<std::uint64_t> mantissa(0, 999'999'999'999'999ULL);
  std::uniform_int_distribution<int> decimals(0, 15);
  for (int i = 0; i < 200'000; ++i) {
    std::string digits = std::to_string(mantissa(rng) >> (rng() % 50));
    const int d = std::min<int>(decimals(rng), static_cast<int>(digits.size()) - 1);
    std::string text = digits;
    if (d > 0) text.insert(text.size() - static_cast<std::size_t>(d), ".");
    TickPriceFields t;
    ASSERT_TRUE(readPlainTickPrice(payloadOf({"1", "6", "100", "4", text, text, "0"}), t)) << text;
    const double expected = parsed(text);
    ASSERT_EQ(std::memcmp(&t.price, &expected, sizeof expected), 0) << text;
    ASSERT_EQ(t.size, expected) << text;
  }
}

TEST(PlainTickPrice, DecoderGivesTheSameEventsOnBothPaths) {
  // The same tick written plainly and in a form only the general decoder reads.
  testing::EventRecorder plain, general;
  decodeMessage(payloadOf({"1", "6", "100", "4", "21050.25", "3", "2"}), 193, plain);
  decodeMessage(payloadOf({"1", "6", "100", "4", "2105025e-2", "3", "2"}), 193, general);
  ASSERT_EQ(plain.events().size(), 2u);  // tickPrice, then tickSize 5
  EXPECT_EQ(plain.events(), general.events());
}

}  // namespace
}  // namespace quillon::tws
