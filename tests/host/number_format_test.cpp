/*
 * Pins by exact comparison how doubles are rounded, either to text with fixed decimals or
 * thousands separators or to another double, including ties, signs and non-finite input.
 */
#include "host/number_format.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillon {
namespace {

// 1.25 and 2.5 are exact in binary, so they are true ties and go to the even digit, giving 1.2 and
// 2. A NaN loses its sign.
TEST(NumberFormat, FixedDecimalsHalvesToEvenOnTheExactValue) {
  const struct {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {1.25, 1, "1.2"},     {1.35, 1, "1.4"},  // 1.35 is just above 1.35 in binary
      {1.0, 1, "1.0"},      {3.6, 1, "3.6"},        {0.0, 1, "0.0"},    {2.5, 0, "2"},
      {3.5, 0, "4"},        {0.125, 2, "0.12"},     {-1.25, 1, "-1.2"}, {NAN, 1, "nan"},
      {INFINITY, 1, "inf"}, {-INFINITY, 1, "-inf"}, {-NAN, 1, "nan"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_fixed(c.value, c.decimals), c.text) << c.value;
}

// Rounding comes before grouping: 999.5 ties to the even 1000 and only then gains its comma.
TEST(NumberFormat, ThousandsSeparatorsWithoutDecimals) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1'100'000.0, "1,100,000"},
      {539'999.99, "540,000"},
      {5'399.9999, "5,400"},
      {999.5, "1,000"},
      {998.5, "998"},
      {0.0, "0"},
      {12.0, "12"},
      {123.0, "123"},
      {1234.0, "1,234"},
      {-5'400.0, "-5,400"},
      {53999.99999999999, "54,000"},
      {1e21, "1,000,000,000,000,000,000,000"},
      {NAN, "nan"},
      {-INFINITY, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_thousands(c.value), c.text) << c.value;
}

TEST(NumberFormat, RoundDecimalsGivesTheNearestDoubleOfTheRoundedValue) {
  EXPECT_EQ(round_decimals(5399.9999, 2), 5400.0);
  EXPECT_EQ(round_decimals(539999.99, 2), 539999.99);
  EXPECT_EQ(round_decimals(0.0100000000185, 6), 0.01);
  EXPECT_EQ(round_decimals(2.675, 2), 2.67);  // 2.675 is below the half in binary
  EXPECT_EQ(round_decimals(0.125, 2), 0.12);
  EXPECT_EQ(round_decimals(0.375, 2), 0.38);
  EXPECT_EQ(round_decimals(1e300, 2), 1e300);
  EXPECT_TRUE(std::isnan(round_decimals(NAN, 2)));
  // The result is a negative zero, which an equality check could not tell from 0.0.
  EXPECT_TRUE(std::signbit(round_decimals(-0.001, 2)));
}

}  // namespace
}  // namespace quillon
