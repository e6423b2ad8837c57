// UTF-8 decoding with replacement and Unicode trimming, as the line reader and settings use them.
#include "host/utf8.h"

#include <gtest/gtest.h>

namespace quillon::utf8 {
namespace {

const std::string FFFD = "\xEF\xBF\xBD";

TEST(Utf8, DecodeReplacesEachMaximalIllFormedSubpart) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"abc", "abc"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + FFFD + "b"},
      {"\x80\x80", FFFD + FFFD},
      {"\xC0\xAF", FFFD + FFFD},  // overlong lead bytes are never valid
      {"\xE2\x80", FFFD},         // truncated three-byte sequence: one
      {"\xE2\x80x", FFFD + "x"},
      {"\xED\xA0\x80", FFFD + FFFD + FFFD},             // encoded surrogate: three
      {"\xF0\x90\x80", FFFD},                           // truncated four-byte sequence: one
      {"\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},  // beyond U+10FFFF
      {"\xE0\x9F\x80", FFFD + FFFD + FFFD},             // overlong three-byte form
      {"{\"c\": \"M\xFFQ\"}", "{\"c\": \"M" + FFFD + "Q\"}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_replace(c.bytes), c.text) << c.bytes;
  }
}

TEST(Utf8, TrimRemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"  MNQ ", "MNQ"},
      {"\tx\r", "x"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},        // NO-BREAK SPACE, IDEOGRAPHIC SPACE
      {"\xE2\x80\xA8x\xC2\x85", "x"},        // LINE SEPARATOR, NEXT LINE
      {"\x1Cx\x1F", "x"},                    // information separators
      {"\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}"},  // the byte-order mark stays
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},    // ZERO WIDTH SPACE is not white space
      {"a b", "a b"},
      {"   ", ""},
      {"", ""},
      {" \xFF ", "\xFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.text), c.trimmed) << c.text;
  }
}

}  // namespace
}  // namespace quillon::utf8
