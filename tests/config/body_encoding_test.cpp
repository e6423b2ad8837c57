/*
 * Checks that bytes in UTF-8, UTF-16 or UTF-32, in either byte order and with or without a
 * byte-order mark, are recognised and decoded to the same UTF-8 text. Small local encoders turn
 * one sample text into the inputs. Two further tables cover bodies of a few bytes, where the
 * position of zero bytes decides the encoding, and malformed bodies, where the exact error message
 * is compared.
 */
#include "config/body_encoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "text/code_point.h"

namespace quillon {
namespace {

// A JSON text with characters of one, two, three and four UTF-8 bytes.
const std::u32string kText =
    U"{\"p96\": {\"close_et\": \"15:45:00\", \"n\": \"\u00e9\u20ac\U0001F600\"}}";

std::string utf8_of(const std::u32string& text) {
  std::string out;
  for (const char32_t c : text) text::append_utf8(out, c);
  return out;
}

// Appends the low `bytes` bytes of `unit`. For 0xFEFF in two bytes, big-endian shifts by 8 then 0
// and gives FE FF; little-endian shifts by 0 then 8 and gives FF FE.
void put(std::string& out, std::uint32_t unit, int bytes, bool big) {
  for (int i = 0; i < bytes; ++i) {
    const int shift = big ? (bytes - 1 - i) * 8 : i * 8;
    out.push_back(static_cast<char>((unit >> shift) & 0xFF));
  }
}

std::string utf16_of(const std::u32string& text, bool big, bool bom) {
  std::string out;
  if (bom) put(out, 0xFEFF, 2, big);
  for (const char32_t c : text) {
    auto cp = static_cast<std::uint32_t>(c);
    // Code points from 0x10000 up need a surrogate pair. U+1F600 less 0x10000 is 0xF600: its upper
    // bits, 0x3D, give D83D and its low ten bits, 0x200, give DE00. The high half comes first in
    // both byte orders; `big` only swaps the bytes within each half.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(out, 0xD800 + (cp >> 10), 2, big);
      put(out, 0xDC00 + (cp & 0x3FF), 2, big);
    } else {
      put(out, cp, 2, big);
    }
  }
  return out;
}

std::string utf32_of(const std::u32string& text, bool big, bool bom) {
  std::string out;
  if (bom) put(out, 0xFEFF, 4, big);
  for (const char32_t c : text) put(out, static_cast<std::uint32_t>(c), 4, big);
  return out;
}

TEST(BodyEncoding, EveryEncodingDecodesToTheSameText) {
  const std::string expected = utf8_of(kText);
  struct Case {
    const char* name;
    std::string bytes;
    BodyEncoding encoding;
  };
  // Utf8Bom is a value of its own, while marked and unmarked UTF-16 and UTF-32 share one. The
  // expected text has no mark, so decoding must drop it.
  const Case cases[] = {
      {"utf-8", expected, BodyEncoding::Utf8},
      {"utf-8 bom", "\xEF\xBB\xBF" + expected, BodyEncoding::Utf8Bom},
      {"utf-16-le", utf16_of(kText, false, false), BodyEncoding::Utf16Le},
      {"utf-16-be", utf16_of(kText, true, false), BodyEncoding::Utf16Be},
      {"utf-16-le bom", utf16_of(kText, false, true), BodyEncoding::Utf16Le},
      {"utf-16-be bom", utf16_of(kText, true, true), BodyEncoding::Utf16Be},
      {"utf-32-le", utf32_of(kText, false, false), BodyEncoding::Utf32Le},
      {"utf-32-be", utf32_of(kText, true, false), BodyEncoding::Utf32Be},
      {"utf-32-le bom", utf32_of(kText, false, true), BodyEncoding::Utf32Le},
      {"utf-32-be bom", utf32_of(kText, true, true), BodyEncoding::Utf32Be},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detect_body_encoding(c.bytes).encoding, c.encoding) << c.name;
    EXPECT_EQ(decode_body_to_utf8(c.bytes), expected) << c.name;
  }
}

TEST(BodyEncoding, ShortBodiesAndZeroBytePatterns) {
  using std::string_literals::operator""s;
  // The s suffix keeps bytes after a zero, where a plain literal would end. Literals are split
  // before a digit because "\01" would be read as one octal escape, a single byte of value 1.
  const std::pair<std::string, BodyEncoding> cases[] = {
      {"", BodyEncoding::Utf8},
      {"1", BodyEncoding::Utf8},
      {"\0"
       "1"s,
       BodyEncoding::Utf16Be},
      {"1\0"s, BodyEncoding::Utf16Le},
      {"\0\0\0"s, BodyEncoding::Utf8},  // three bytes: no pattern applies
      {"1\0\0\0"s, BodyEncoding::Utf32Le},
      {"1\0\0"
       "2"s,
       BodyEncoding::Utf16Le},
      {"1\0"
       "2\0"s,
       BodyEncoding::Utf16Le},
      {"\0\0\0"
       "1"s,
       BodyEncoding::Utf32Be},
      {"\0"
       "1\0"
       "2"s,
       BodyEncoding::Utf16Be},
      {"\xFF\xFE\0\0"s, BodyEncoding::Utf32Le},  // the UTF-32 mark wins over the UTF-16 one
  };
  for (const auto& [bytes, encoding] : cases) {
    EXPECT_EQ(detect_body_encoding(bytes).encoding, encoding) << testing::PrintToString(bytes);
  }
  EXPECT_EQ(decode_body_to_utf8("\0"
                                "1"s),
            "1");
  // A body that is only a mark decodes to empty text, without an error.
  EXPECT_EQ(decode_body_to_utf8("\xEF\xBB\xBF"), "");
}

TEST(BodyEncoding, InvalidBytesFail) {
  using std::string_literals::operator""s;
  // Offsets count from the start of the body, mark included, and point at the start of the bad
  // sequence: in the first case the lead byte C3 at 7, not the quote after it. The out-of-range
  // case holds 0x110000, one past the highest code point.
  const std::pair<std::string, const char*> cases[] = {
      {"{\"a\": \"\xC3\"}", "body is not valid UTF-8: invalid continuation byte at byte 7"},
      {"\xEF\xBB\xBF\xFF",
       "body is not valid UTF-8 (with byte-order mark): invalid start byte at byte 3"},
      {"{\xC0\x80}", "body is not valid UTF-8: invalid sequence at byte 1"},        // overlong
      {"\"\xED\xA0\x80\"", "body is not valid UTF-8: invalid sequence at byte 1"},  // surrogate
      {"{\xF4\x90\x80\x80}", "body is not valid UTF-8: invalid sequence at byte 1"},
      {"{\xE2\x82", "body is not valid UTF-8: truncated sequence at byte 1"},
      {"{\0}\0\0"s, "body is not valid UTF-16-LE: truncated data at byte 4"},
      {"\xFF\xFE{\0\x00\xD8}\0"s, "body is not valid UTF-16-LE: unpaired surrogate at byte 4"},
      {"\xFE\xFF\xDC\x00"s, "body is not valid UTF-16-BE: unpaired surrogate at byte 2"},
      {"\xFE\xFF\xD8\x00"s, "body is not valid UTF-16-BE: unpaired surrogate at byte 2"},
      {"{\0\0\0\0\0\x11\0"s, "body is not valid UTF-32-LE: code point out of range at byte 4"},
      {"{\0\0\0}\0"s, "body is not valid UTF-32-LE: truncated data at byte 4"},
  };
  for (const auto& [bytes, message] : cases) {
    try {
      decode_body_to_utf8(bytes);
      // Reached only if decoding did not throw; without it, a malformed body that was accepted
      // would pass unnoticed.
      ADD_FAILURE() << "decoded " << testing::PrintToString(bytes);
    } catch (const BodyEncodingError& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
}

}  // namespace
}  // namespace quillon
