// The simulator's framing and number texts: every truncation of a hello and of a frame asks for
// more bytes, corrupt input is a state, and doubles read the way a gateway writes them.
#include "gateway_sim/wire.h"

#include <gtest/gtest.h>

#include "gateway_sim/request_decoder.h"
#include "gateway_sim/time_text.h"

namespace quillon::sim {
namespace {

TEST(Wire, EveryTruncationOfHelloAndFrameNeedsMoreBytes) {
  // The explicit length 17 is needed because the text holds NULs: 4 bytes of "API\0", 4 of
  // big-endian length (9) and the 9 characters "v100..193". Without it the string would end after
  // "API".
  std::string stream("API\0\0\0\0\x09v100..193", 17);
  append_frame(stream, {"71", "2", "7", ""});
  Hello hello;
  std::vector<std::string> fields;
  std::size_t used = 0;
  std::string error;
  // Prefixes of 0 to 16 bytes cover a cut inside the prefix, the length and the version text. The
  // whole stream is then read with a frame behind the hello, so used == 17 shows that the
  // following bytes are left for the next read.
  for (std::size_t n = 0; n < 17; ++n) {
    EXPECT_EQ(read_hello(std::string_view(stream).substr(0, n), hello, used, error),
              ReadStatus::NeedMore)
        << n;
  }
  ASSERT_EQ(read_hello(stream, hello, used, error), ReadStatus::Ok);
  EXPECT_EQ(used, 17u);
  EXPECT_EQ(hello.min_version, 100);
  EXPECT_EQ(hello.max_version, 193);
  const std::string_view frame = std::string_view(stream).substr(17);
  for (std::size_t n = 0; n < frame.size(); ++n) {
    EXPECT_EQ(read_frame(frame.substr(0, n), fields, used, error), ReadStatus::NeedMore) << n;
  }
  ASSERT_EQ(read_frame(frame, fields, used, error), ReadStatus::Ok);
  EXPECT_EQ(fields, (std::vector<std::string>{"71", "2", "7", ""}));
}

// From server version 201: a frame of binary id and payload, asked for more until whole, empty
// payloads included; a length with no room for the id, or above the maximum, is corrupt.
TEST(Wire, BinaryIdFramesAreReadWholeByTheirLength) {
  std::string stream;
  append_binary_frame(stream, 209, std::string("\x08\xe9\x07", 3));
  append_binary_frame(stream, 205, "");
  // The last argument drops the leading "71" from the text, since the id already travels in
  // binary: the payload reads back below as "2", "7", "".
  append_binary_text_frame(stream, 71, {"71", "2", "7", ""}, 1);
  std::uint32_t id = 0;
  std::string_view payload;
  std::size_t used = 0;
  std::string error;
  struct Whole {
    std::uint32_t id;
    std::string payload;
  };
  std::vector<Whole> read;
  std::string_view rest = stream;
  while (!rest.empty()) {
    // Eight bytes are the length and the id, four each. The frame with the empty payload is
    // exactly that long, so for it the loop over longer cuts has nothing to run; the first frame,
    // 11 bytes, is cut at 8, 9 and 10.
    for (std::size_t n = 0; n < 8; ++n) {
      ASSERT_EQ(read_binary_frame(rest.substr(0, n), id, payload, used, error),
                ReadStatus::NeedMore)
          << n;
    }
    ASSERT_EQ(read_binary_frame(rest, id, payload, used, error), ReadStatus::Ok);
    for (std::size_t n = 8; n < used; ++n) {
      EXPECT_EQ(read_binary_frame(rest.substr(0, n), id, payload, used, error),
                ReadStatus::NeedMore)
          << n;
      // The whole frame is read again after each cut because `used` is both an output of the call
      // and this loop's bound, and id and payload are needed after the loop.
      ASSERT_EQ(read_binary_frame(rest, id, payload, used, error), ReadStatus::Ok);
    }
    // The payload is a view, so its bytes are copied into a string of their own before the next
    // read reuses the variable.
    read.push_back({id, std::string(payload)});
    rest.remove_prefix(used);
  }
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].id, 209u);
  EXPECT_EQ(read[0].payload, std::string("\x08\xe9\x07", 3));
  EXPECT_EQ(read[1].id, 205u);
  EXPECT_EQ(read[1].payload, "");
  EXPECT_EQ(read[2].id, 71u);
  std::vector<std::string> fields;
  ASSERT_TRUE(split_fields(read[2].payload, fields));
  EXPECT_EQ(fields, (std::vector<std::string>{"2", "7", ""}));
  EXPECT_FALSE(
      split_fields("2\0"
                   "7",
                   fields));  // a text field without its NUL
  // Length 3 cannot hold the four-byte id, nor can length 0; 01 00 00 00 is 16,777,216, above the
  // maximum. The last two inputs are four bytes long, so the length alone must settle them without
  // waiting for more.
  for (const std::string& bad : {std::string("\0\0\0\3"
                                             "9\0x",
                                             7),
                                 std::string("\0\0\0\0", 4), std::string("\x01\0\0\0", 4)}) {
    EXPECT_EQ(read_binary_frame(bad, id, payload, used, error), ReadStatus::Corrupt) << error;
  }
}

TEST(Wire, CorruptInputIsAStateNotACrash) {
  struct Case {
    std::string bytes;
    bool hello;
  };
  Hello hello;
  std::vector<std::string> fields;
  std::size_t used = 0;
  // The hellos fail by a wrong prefix, a zero length, a length of 65,536 refused before its text
  // arrives, a text without "v", and a minimum of 193 above the maximum of 10. The frames fail by
  // a zero length, a length of 16,777,216, and a last field that lacks its NUL.
  for (const Case& k :
       {Case{"GET /", true}, Case{std::string("API\0\0\0\0\0", 8), true},
        Case{std::string("API\0\x00\x01\x00\x00", 8), true},
        Case{std::string("API\0\0\0\0\x03x12", 11), true},
        Case{std::string("API\0\0\0\0\x08v193..10", 16), true},
        Case{std::string("\0\0\0\0", 4), false}, Case{std::string("\x01\0\0\0", 4), false},
        Case{std::string("\0\0\0\x02"
                         "9x",
                         6),
             false}}) {
    // Declared inside the loop so that a message left by an earlier case cannot satisfy the check
    // for this one.
    std::string error;
    const ReadStatus st = k.hello ? read_hello(k.bytes, hello, used, error)
                                  : read_frame(k.bytes, fields, used, error);
    EXPECT_EQ(st, ReadStatus::Corrupt) << k.bytes;
    EXPECT_FALSE(error.empty());
  }
}

TEST(Wire, HelloWithOptionsAndSingleVersion) {
  Hello hello;
  std::size_t used = 0;
  std::string error;
  const std::string text = "v176 +PACEAPI";
  // Seven bytes are the prefix and the three high bytes of the length; the low byte, 13 here, is
  // appended from the text's size. That works for texts under 256 bytes.
  std::string bytes("API\0\0\0\0", 7);
  bytes += static_cast<char>(text.size());
  bytes += text;
  ASSERT_EQ(read_hello(bytes, hello, used, error), ReadStatus::Ok);
  EXPECT_EQ(hello.min_version, 176);
  EXPECT_EQ(hello.max_version, 176);
  EXPECT_EQ(hello.options, "+PACEAPI");
}

TEST(Wire, DoublesAsAGatewayWritesThem) {
  struct Case {
    double v;
    const char* text;
  };
  // Whole numbers keep one decimal, and the exponent form has a capital E without a plus sign:
  // 1.5e7 gives "1.5E7", while 21050.25 stays plain.
  for (const Case& k :
       {Case{19875.0, "19875.0"}, Case{0.25, "0.25"}, Case{-1, "-1.0"}, Case{0.0, "0.0"},
        Case{21050.25, "21050.25"}, Case{kUnsetDouble, "1.7976931348623157E308"},
        Case{1.5e7, "1.5E7"}, Case{1e-5, "1.0E-5"}, Case{-961.74, "-961.74"}}) {
    EXPECT_EQ(java_double(k.v), k.text);
  }
  EXPECT_EQ(qty_text(2), "2");
  EXPECT_EQ(qty_text(-1), "-1");
  EXPECT_EQ(qty_text(0.5), "0.5");
  EXPECT_EQ(money_text(1100000), "1100000.00");
}

TEST(TimeText, TwsTimeFormsAndTheTradingDayEnd) {
  // The dash form is UTC. In July New York is four hours behind, so 15:59 there is the same
  // instant as 19:59 here; the form with a space and no zone is read as UTC too.
  const auto utc = parse_tws_time("20250715-19:59:00");
  ASSERT_TRUE(utc);
  EXPECT_EQ(parse_tws_time("20250715 15:59:00 US/Eastern"), utc);
  EXPECT_EQ(parse_tws_time("20250715 15:59:00 America/New_York"), utc);
  EXPECT_EQ(parse_tws_time("20250715 19:59:00"), utc);
  EXPECT_EQ(parse_tws_time("20250715  19:59:00"), utc);
  // Among these are month 13, hour 24, missing seconds, a zone after the dash form, and a
  // one-digit hour with an unknown zone.
  for (const char* bad : {"", "2025071", "20251315-00:00:00", "20250715-24:00:00", "20250715-19:59",
                          "20250715-19:59:00 UTC", "20250715 1:00:00 X/Y"}) {
    EXPECT_FALSE(parse_tws_time(bad)) << bad;
  }
  EXPECT_EQ(utc_dash_text(trading_day_end(*utc)), "20250715-21:00:00");  // 17:00 EDT
  EXPECT_EQ(utc_dash_text(trading_day_end(*parse_tws_time("20250115-22:30:00"))),
            "20250116-22:00:00");  // after 17:00 EST: the next day's end
  // The expiry is the month's third Friday: June 2026 has Fridays on the 5th, 12th and 19th.
  EXPECT_EQ(futures_expiry("202606"), "20260619");
  EXPECT_EQ(futures_expiry("202509"), "20250919");
  EXPECT_EQ(futures_month_code("20260619"), "M6");
}

TEST(RequestDecoder, TruncatedOrLongFramesAreFlaggedNotGuessed) {
  const std::vector<std::string> ok{"92", "8002", "DU1", ""};
  EXPECT_TRUE(decode_request(ok, 193).error.empty());
  // Starts at 1 because the name comes from the first field: a cut request is still named, and its
  // error is set as well.
  for (std::size_t n = 1; n < ok.size(); ++n) {
    auto r = decode_request(std::vector<std::string>(ok.begin(), ok.begin() + n), 193);
    EXPECT_EQ(r.name, "reqPnL");
    EXPECT_FALSE(r.error.empty()) << n;
  }
  auto longer = ok;
  longer.push_back("x");
  EXPECT_FALSE(decode_request(longer, 193).error.empty());
  EXPECT_EQ(decode_request({"abc"}, 193).name, "unknown");
  // The same message has two layouts: at 176 a version field precedes the order id, at 193 the id
  // follows the message id directly. Reading with the wrong one would take "1" or an empty field
  // for order 17.
  EXPECT_EQ(decode_request({"4", "1", "17", ""}, 176).field("orderId"), "17");
  EXPECT_EQ(decode_request({"4", "17", "", "", "2147483647"}, 193).field("orderId"), "17");
}

}  // namespace
}  // namespace quillon::sim
