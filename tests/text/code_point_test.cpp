// The UTF-8 encoder, hex digits and surrogate pairs that the \uXXXX readers share.
#include "text/code_point.h"

#include <gtest/gtest.h>

#include <cctype>

namespace quillon::text {
namespace {

// The cases sit on both sides of each change of length: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF and
// 0x10000, up to the last code point, 0x10FFFF.
TEST(AppendUtf8, EachLengthAtItsBoundaries) {
  struct Case {
    char32_t code_point;
    std::string bytes;
  };
  // The NUL case builds its string from a count and a char, since a plain "\0" literal would
  // convert to an empty string.
  const Case cases[] = {
      {0x00, std::string(1, '\0')},
      {U'A', "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xE9, "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xD800, "\xED\xA0\x80"},  // a surrogate keeps its three-byte form
      {0xDFFF, "\xED\xBF\xBF"},
      {REPLACEMENT, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    // The leading "<" must survive, which proves the encoder appends instead of overwriting.
    std::string out = "<";
    append_utf8(out, c.code_point);
    EXPECT_EQ(out, "<" + c.bytes) << static_cast<unsigned>(c.code_point);
  }
}

TEST(HexDigitValue, BothCasesAndNothingElse) {
  const std::string digits = "0123456789abcdef";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    EXPECT_EQ(hex_digit_value(digits[i]), static_cast<int>(i)) << digits[i];
    EXPECT_EQ(hex_digit_value(static_cast<char>(std::toupper(digits[i]))), static_cast<int>(i));
  }
  // These include the direct ASCII neighbours of the digit ranges: '/' and ':' around 0-9, '@' and
  // 'G' around A-F, '`' and 'g' around a-f. '\xFF' is negative where char is signed.
  for (char c : {'g', 'G', 'x', ' ', '/', ':', '@', '`', '\0', '\xFF'}) {
    EXPECT_EQ(hex_digit_value(c), -1) << static_cast<int>(c);
  }
}

TEST(Surrogates, RangesAndJoining) {
  EXPECT_FALSE(is_high_surrogate(0xD7FF));
  EXPECT_TRUE(is_high_surrogate(0xD800));
  EXPECT_TRUE(is_high_surrogate(0xDBFF));
  EXPECT_FALSE(is_high_surrogate(0xDC00));
  EXPECT_TRUE(is_low_surrogate(0xDC00));
  EXPECT_TRUE(is_low_surrogate(0xDFFF));
  EXPECT_FALSE(is_low_surrogate(0xE000));
  EXPECT_EQ(join_surrogates(0xD800, 0xDC00), 0x10000U);
  // 0x3D from the high half, shifted left by 10, gives 0xF400; adding 0x200 from the low half and
  // 0x10000 gives 0x1F600.
  EXPECT_EQ(join_surrogates(0xD83D, 0xDE00), 0x1F600U);
  EXPECT_EQ(join_surrogates(0xDBFF, 0xDFFF), 0x10FFFFU);
}

}  // namespace
}  // namespace quillon::text
