// Reals in the shortest form, as the host's JSON lines and the TWS wire both write them.
#include "text/shortest_real.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>

namespace quillon::text {
namespace {

constexpr NonFiniteWords WORDS{"NaN", "Infinity", "-Infinity"};

// Starts from an empty string, so the result is exactly what one call appends.
std::string shortest(double value, const NonFiniteWords& words = WORDS) {
  std::string out;
  append_shortest_real(out, value, words);
  return out;
}

TEST(ShortestReal, PlainWithAPointOrWithAnExponent) {
  struct Case {
    double value;
    const char* text;
  };
  // Plain notation runs from 0.0001 up to just below 1e16; outside that range an exponent appears,
  // with a sign and at least two digits. Whole numbers gain ".0" in plain form only: 1e15 ends in
  // ".0", 1e16 is "1e+16". Negative zero keeps its sign, and 0.1 + 0.2 needs all 17 digits because
  // it is a different double from 0.3.
  const Case cases[] = {
      {5400.0, "5400.0"},
      {0.054, "0.054"},
      {-12.5, "-12.5"},
      {-2.5, "-2.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {0.1, "0.1"},
      {0.3, "0.3"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1100000.0, "1100000.0"},
      {19874.75, "19874.75"},
      {20576.25, "20576.25"},
      {20576.0, "20576.0"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {1e-05, "1e-05"},
      {1.5e-07, "1.5e-07"},
      {-2.5e-05, "-2.5e-05"},
      {123456789012345.6, "123456789012345.6"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {1.2345e16, "1.2345e+16"},
      {1e100, "1e+100"},
      {1.5e300, "1.5e+300"},
      {-1e300, "-1e+300"},
      {1e-300, "1e-300"},
      {5e-324, "5e-324"},
      {DBL_MAX, "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shortest(c.value), c.text) << c.text;
  }
}

TEST(ShortestReal, ReadsBackToTheSameDouble) {
  const double samples[] = {0.1, 2.0 / 3.0, 1e-7 / 3.0, 123.456e20, 4.35, 5e-324, 1e22, 2e-5};
  for (double d : samples) {
    const std::string text = shortest(d);
    double back = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(ec, std::errc()) << text;
    // from_chars stops at the first character it cannot use and still reports success, so the end
    // pointer must show that the whole text was consumed.
    EXPECT_EQ(end, text.data() + text.size()) << text;
    // Exact equality is intended: a tolerance would hide a dropped digit that reads back as a
    // neighbouring double.
    EXPECT_EQ(back, d) << text;
  }
}

TEST(ShortestReal, NonFiniteValuesAreTheCallersWords) {
  constexpr double Inf = std::numeric_limits<double>::infinity();
  // The second set differs from WORDS in every entry, so words fixed inside the function would
  // fail one half of the checks.
  constexpr NonFiniteWords wire{"nan", "inf", "-inf"};
  EXPECT_EQ(shortest(std::nan("")), "NaN");
  EXPECT_EQ(shortest(Inf), "Infinity");
  EXPECT_EQ(shortest(-Inf), "-Infinity");
  EXPECT_EQ(shortest(std::nan(""), wire), "nan");
  EXPECT_EQ(shortest(Inf, wire), "inf");
  EXPECT_EQ(shortest(-Inf, wire), "-inf");
}

TEST(ShortestReal, AppendsToWhatIsThere) {
  // The other tests start from an empty string, so only this one shows that existing text is kept.
  std::string out = "x=";
  append_shortest_real(out, 0.25, WORDS);
  EXPECT_EQ(out, "x=0.25");
}

}  // namespace
}  // namespace quillon::text
