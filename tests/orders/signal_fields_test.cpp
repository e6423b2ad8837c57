/*
 * Pins how loosely typed JSON signal fields turn into C++ values. position_direction and
 * counts_as_set take a pointer, where null stands for an absent field, while signal_real takes the
 * value and the field's name for its error text. Values that cannot be read as a number raise
 * SignalValueError. The tables run by index, so a failure names its case number.
 */
#include "orders/signal_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

namespace quillon {
namespace {

// Makes a case a JSON real, so that real(1.0) stands apart from the whole number 1.
json::Value real(double d) {
  return json::Value(d);
}

// Reals are cut toward zero, so -1.7 gives -1 and both 0.99 and -0.5 give 0. Text may carry a sign
// and surrounding white space.
TEST(PositionDirection, WholeRealBooleanAndTextForms) {
  const struct {
    json::Value value;
    std::int64_t direction;
  } cases[] = {
      {1, 1},           {-1, -1},        {0, 0},         {2, 2},       {real(0.99), 0},
      {real(-1.7), -1}, {real(-0.5), 0}, {real(1.0), 1}, {true, 1},    {false, 0},
      {"1", 1},         {" -1 ", -1},    {"+2", 2},      {"\t3\n", 3}, {"-0", 0},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(position_direction(&cases[i].value), cases[i].direction) << "case " << i;
  }
  EXPECT_EQ(position_direction(nullptr), 0);  // absent
}

TEST(PositionDirection, AnythingElseFails) {
  // The first entry is a JSON null, which fails, unlike the null pointer of an absent field, which
  // gives 0. Text must be a whole number: "1.0" fails although the real 1.0 passes. 1e19 and the
  // twenty nines exceed the 64-bit range.
  const json::Value bad[] = {
      nullptr,
      "1.0",
      "long",
      "",
      " ",
      "+",
      "1 2",
      "0x1",
      json::Array{1},
      json::Object{},
      real(NAN),
      real(INFINITY),
      real(-INFINITY),
      real(1e19),
      "99999999999999999999",
  };
  for (std::size_t i = 0; i < std::size(bad); ++i) {
    EXPECT_THROW(position_direction(&bad[i]), SignalValueError) << "case " << i;
  }
}

TEST(CountsAsSet, ZeroEmptyFalseAndNullAreUnset) {
  const json::Value unset[] = {nullptr,       false,         0, real(0.0), real(-0.0), "",
                               json::Array{}, json::Object{}};
  for (std::size_t i = 0; i < std::size(unset); ++i) {
    EXPECT_FALSE(counts_as_set(&unset[i])) << "case " << i;
  }
  EXPECT_FALSE(counts_as_set(nullptr));
  // Text counts by being non-empty and not by its meaning, so "0" and a lone space are set. NaN is
  // set too.
  const json::Value set[] = {true, 1,     -5,  real(0.5),      real(NAN),
                             "0",  "abc", " ", json::Array{0}, json::Object{{"a", 0}}};
  for (std::size_t i = 0; i < std::size(set); ++i) {
    EXPECT_TRUE(counts_as_set(&set[i])) << "case " << i;
  }
}

TEST(SignalReal, NumbersTrueAndDecimalText) {
  const struct {
    json::Value value;
    double real;
  } cases[] = {
      {21050, 21050.0},  {real(21050.25), 21050.25},
      {true, 1.0},       {"21050.25", 21050.25},
      {" -5 ", -5.0},    {"2e-2", 0.02},
      {".5", 0.5},       {"5.", 5.0},
      {"+1E3", 1000.0},  {"0", 0.0},
      {"inf", INFINITY}, {"-Infinity", -INFINITY},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(signal_real(cases[i].value, "price"), cases[i].real) << "case " << i;
  }
  // NaN does not compare equal to itself, so it cannot sit in the table above.
  EXPECT_TRUE(std::isnan(signal_real(json::Value("NaN"), "price")));
}

TEST(SignalReal, OtherTextArraysAndObjectsFail) {
  const json::Value bad[] = {"abc",
                             "1,5",
                             "0x10",
                             "1e",
                             "e5",
                             ".",
                             "--1",
                             "1 2",
                             "infinite",
                             json::Array{1},
                             json::Object{{"a", 1}}};
  for (std::size_t i = 0; i < std::size(bad); ++i) {
    EXPECT_THROW(signal_real(bad[i], "atr20"), SignalValueError) << "case " << i;
  }
  // The loop above already shows that "abc" throws; this part checks that the message names the
  // field.
  try {
    signal_real(json::Value("abc"), "price");
  } catch (const SignalValueError& e) {
    EXPECT_NE(std::string(e.what()).find("'price'"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace quillon
