// ASCII trimming, as gateway fields, signal fields and close times use it.
#include "host/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace quillon::ascii {
namespace {

TEST(Ascii, TrimRemovesTheSixAsciiBlanksAndNothingElse) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n\r\f\v", ""},
      {"\v DU123 \f", "DU123"},
      {"a b", "a b"},                              // inner blanks stay
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // no-break space is not ASCII
      {std::string("\0x\0", 3), std::string("\0x\0", 3)},
      {"\x1cx\x1f", "\x1cx\x1f"},  // separators that Unicode calls white space
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.text), c.trimmed) << '[' << c.text << ']';
  }
}

}  // namespace
}  // namespace quillon::ascii
