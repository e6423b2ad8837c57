// Numbers and text as IB's official Python client writes them on the wire.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "scenario.h"
#include "tws/field_cursor.h"
#include "tws/frame_writer.h"

namespace quillon::tws {
namespace {

// The digits are text::append_shortest_real's (tests/text); the wire adds Python's words.
TEST(PythonFloat, MatchesReprOfPython) {
  struct Case {
    double value;
    const char* text;
  };
  // Negative zero keeps its sign, and exponents carry a sign and at least two digits, so 1e-5
  // becomes "1e-05".
  const Case cases[] = {
      {20576.25, "20576.25"}, {-0.0, "-0.0"},    {1e-5, "1e-05"},     {1e16, "1e+16"},
      {NAN, "nan"},           {INFINITY, "inf"}, {-INFINITY, "-inf"},
  };
  for (const auto& c : cases) {
    std::string out;
    appendPythonFloat(out, c.value);
    // Comparing text rather than values lets the NaN row pass, since NaN never equals itself.
    EXPECT_EQ(out, c.text) << c.value;
  }
}

TEST(FrameWriter, FieldsSentinelsAndLength) {
  std::string out;
  FrameWriter w(out);
  // An unset value still takes up a field, written empty, so later fields keep their positions. A
  // whole decimal loses its fraction: 1.0 goes out as "1".
  w.integer(-1)
      .boolean(true)
      .intMax(UNSET_INTEGER)
      .intMax(5)
      .dblMax(UNSET_DOUBLE)
      .dblMax(0.25)
      .decimal(1.0)
      .decimal(0.5)
      .decimal(UNSET_DOUBLE)
      .str("a b");
  ASSERT_TRUE(w.finish());
  EXPECT_EQ(testing::splitFrames(out).at(0),
            (std::vector<std::string>{"-1", "1", "", "5", "", "0.25", "1", "0.5", "", "a b"}));
  // The prefix is a big-endian count of the bytes after it: 15 characters plus 10 terminators make
  // 25, or 0x19. The explicit size 4 keeps the leading zero bytes, which would otherwise end the
  // literal.
  EXPECT_EQ(out.substr(0, 4), std::string("\0\0\0\x19", 4));
}

TEST(FieldCursor, ReadsIbsValueForms) {
  std::string payload = testing::frameOf({"", "-7", "1.7976931348623157E308", "Infinity", "",
                                          "2147483901", "", "0.02"})
                            .substr(4);
  FieldCursor in(payload);
  // An empty field is 0 to readInt, but unset to readIntMax and readDecimal below.
  EXPECT_EQ(in.readInt(), 0);
  EXPECT_EQ(in.readInt(), -7);
  EXPECT_EQ(in.readDouble(), DBL_MAX);
  EXPECT_TRUE(std::isinf(in.readDoubleMax()));
  EXPECT_EQ(in.readIntMax(), UNSET_INTEGER);
  // This value is 254 above the 32-bit maximum, so it needs the wider read.
  EXPECT_EQ(in.readLong(), 2147483901LL);
  EXPECT_EQ(in.readDecimal(), UNSET_DOUBLE);
  EXPECT_EQ(in.readDouble(), 0.02);
  EXPECT_FALSE(in.failed());
  EXPECT_TRUE(in.atEnd());
  // Fields 0 to 7 are used up, so this read fails at index 8. It comes after the failed() check,
  // which expects a clean cursor.
  in.readInt();
  EXPECT_EQ(in.problem(), "message ends early at field 8");
}

TEST(FieldCursor, IntegerOutOfRangeIsNotANumber) {
  // The first text is one past the 32-bit maximum. The last is refused here, though readIntMax
  // takes it as unset.
  for (const char* text : {"2147483648", "1.5", "nan", " 1", "+1", "9223372036854775807"}) {
    std::string payload = testing::frameOf({text}).substr(4);
    FieldCursor in(payload);
    in.readInt();
    EXPECT_TRUE(in.failed()) << text;
  }
  for (const char* text : {"1,5", " 1.5", "0x10", "Inf inity"}) {
    std::string payload = testing::frameOf({text}).substr(4);
    FieldCursor in(payload);
    in.readDouble();
    EXPECT_TRUE(in.failed()) << text;
  }
}

// A gateway sends NaN for a price it lacks and IB's sentinels for "no value": reals read them as
// IEEE values, quantities and whole *Max fields as unset.
TEST(FieldCursor, NonFiniteRealsAndUnsetSentinels) {
  std::string payload =
      testing::frameOf({"NaN", "Infinity", "-Infinity", "2147483647", "9223372036854775807",
                        "-9223372036854775808", "1.7976931348623157E308", "", "0.5",
                        "9223372036854775807", "-9223372036854775808", "2147483647"})
          .substr(4);
  FieldCursor in(payload);
  EXPECT_TRUE(std::isnan(in.readDouble()));
  EXPECT_EQ(in.readDouble(), INFINITY);
  EXPECT_EQ(in.readDoubleMax(), -INFINITY);
  // Fields 3 to 7: three integer sentinels, the largest double and an empty field.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(in.readDecimal(), UNSET_DOUBLE) << i;
  EXPECT_EQ(in.readDecimal(), 0.5);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(in.readIntMax(), UNSET_INTEGER) << i;
  EXPECT_FALSE(in.failed()) << in.problem();
  EXPECT_TRUE(in.atEnd());
}

}  // namespace
}  // namespace quillon::tws
