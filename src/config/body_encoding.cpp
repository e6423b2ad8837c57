/*
 * Recognises the encoding of a body from its first bytes, then validates and converts the rest to
 * UTF-8. decode_body_to_utf8() takes the encoding and mark length from detect_body_encoding(),
 * cuts the mark off and passes the payload to one of three decoders. Each decoder also gets the
 * mark length as `base`, so that error offsets count from the start of the whole body. The first
 * invalid sequence throws through fail(), and no partial text is returned.
 */
#include "config/body_encoding.h"

#include <cstdint>

#include "text/code_point.h"

namespace quillon {
namespace {

// The cast matters where char is signed: a byte such as 0xEF would otherwise be negative and fail
// the range and mask tests.
std::uint8_t byte_at(std::string_view s, std::size_t i) {
  return static_cast<std::uint8_t>(s[i]);
}

bool starts_with_bytes(std::string_view s, std::initializer_list<std::uint8_t> prefix) {
  if (s.size() < prefix.size()) return false;
  std::size_t i = 0;
  for (const auto b : prefix) {
    if (byte_at(s, i++) != b) return false;
  }
  return true;
}

bool is_surrogate(std::uint32_t cp) {
  return cp >= 0xD800 && cp <= 0xDFFF;
}

[[noreturn]] void fail(BodyEncoding encoding, std::size_t offset, std::string_view why) {
  throw BodyEncodingError("body is not valid " + std::string(encoding_name(encoding)) + ": " +
                          std::string(why) + " at byte " + std::to_string(offset));
}

// Validates UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF) and copies it.
std::string check_utf8(std::string_view s, std::size_t base, BodyEncoding encoding) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::uint8_t b = byte_at(s, i);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint32_t cp = 0;
    // Smallest code point that needs this length. A lower result is an overlong form: C0 80
    // decodes to 0, below 0x80, and is rejected.
    std::uint32_t min = 0;
    if ((b & 0xE0) == 0xC0) {
      len = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, cp = b & 0x07, min = 0x10000;
    } else {
      fail(encoding, base + i, "invalid start byte");
    }
    // Checked before the continuation bytes are read, so the loop below stays inside the view.
    if (s.size() - i < len) fail(encoding, base + i, "truncated sequence");
    for (std::size_t k = 1; k < len; ++k) {
      const std::uint8_t c = byte_at(s, i + k);
      if ((c & 0xC0) != 0x80) fail(encoding, base + i, "invalid continuation byte");
      // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || is_surrogate(cp)) fail(encoding, base + i, "invalid sequence");
    i += len;
  }
  return std::string(s);
}

std::string decode_utf16(std::string_view s, std::size_t base, BodyEncoding encoding) {
  const bool big = encoding == BodyEncoding::Utf16Be;
  // An odd size leaves one byte over, and the offset names it: 5 payload bytes after a 2-byte mark
  // report byte 6.
  if (s.size() % 2 != 0) fail(encoding, base + s.size() - 1, "truncated data");
  auto unit = [&](std::size_t i) -> std::uint32_t {
    return big ? (byte_at(s, i) << 8) | byte_at(s, i + 1)
               : (byte_at(s, i + 1) << 8) | byte_at(s, i);
  };
  std::string out;
  out.reserve(s.size() / 2);
  for (std::size_t i = 0; i < s.size(); i += 2) {
    std::uint32_t cp = unit(i);
    if (text::is_high_surrogate(cp)) {
      if (i + 2 >= s.size()) fail(encoding, base + i, "unpaired surrogate");
      // The size is even and i + 2 lies inside it, so both bytes of this unit exist.
      const std::uint32_t low = unit(i + 2);
      if (!text::is_low_surrogate(low)) fail(encoding, base + i, "unpaired surrogate");
      cp = text::join_surrogates(cp, low);
      // Steps over the low half; the loop's own step then passes the high half. D83D DE00 is thus
      // one character, U+1F600.
      i += 2;
    } else if (is_surrogate(cp)) {
      fail(encoding, base + i, "unpaired surrogate");
    }
    text::append_utf8(out, static_cast<char32_t>(cp));
  }
  return out;
}

std::string decode_utf32(std::string_view s, std::size_t base, BodyEncoding encoding) {
  const bool big = encoding == BodyEncoding::Utf32Be;
  // Points at the first byte of the incomplete last unit: with 10 payload bytes, base + 8.
  if (s.size() % 4 != 0) fail(encoding, base + s.size() - s.size() % 4, "truncated data");
  std::string out;
  out.reserve(s.size() / 4);
  for (std::size_t i = 0; i < s.size(); i += 4) {
    std::uint32_t cp = 0;
    // Takes the most significant byte first in either order, so little-endian 41 00 00 00 is read
    // from its last byte back and gives 0x41.
    for (std::size_t k = 0; k < 4; ++k) cp = (cp << 8) | byte_at(s, big ? i + k : i + 3 - k);
    if (cp > 0x10FFFF || is_surrogate(cp)) fail(encoding, base + i, "code point out of range");
    text::append_utf8(out, static_cast<char32_t>(cp));
  }
  return out;
}

}  // namespace

DetectedEncoding detect_body_encoding(std::string_view b) {
  if (starts_with_bytes(b, {0x00, 0x00, 0xFE, 0xFF})) return {BodyEncoding::Utf32Be, 4};
  // Has to come before the UTF-16-LE mark, whose two bytes FF FE also begin this one.
  if (starts_with_bytes(b, {0xFF, 0xFE, 0x00, 0x00})) return {BodyEncoding::Utf32Le, 4};
  if (starts_with_bytes(b, {0xFE, 0xFF})) return {BodyEncoding::Utf16Be, 2};
  if (starts_with_bytes(b, {0xFF, 0xFE})) return {BodyEncoding::Utf16Le, 2};
  if (starts_with_bytes(b, {0xEF, 0xBB, 0xBF})) return {BodyEncoding::Utf8Bom, 3};
  if (b.size() >= 4) {
    // 00 00 -- --: UTF-32-BE;  00 XX -- --: UTF-16-BE
    if (byte_at(b, 0) == 0) {
      return {byte_at(b, 1) != 0 ? BodyEncoding::Utf16Be : BodyEncoding::Utf32Be, 0};
    }
    // XX 00 00 00: UTF-32-LE;  XX 00 XX --, XX 00 00 XX: UTF-16-LE
    if (byte_at(b, 1) == 0) {
      // One character and three zeros, 31 00 00 00, is UTF-32-LE; 5B 00 5D 00 has a second
      // character in byte 2 and is UTF-16-LE.
      const bool utf16 = byte_at(b, 2) != 0 || byte_at(b, 3) != 0;
      return {utf16 ? BodyEncoding::Utf16Le : BodyEncoding::Utf32Le, 0};
    }
  } else if (b.size() == 2) {
    // Two bytes can hold a single UTF-16 character, such as the digit 00 31. Unmarked bodies of
    // zero, one or three bytes fall through to UTF-8.
    if (byte_at(b, 0) == 0) return {BodyEncoding::Utf16Be, 0};
    if (byte_at(b, 1) == 0) return {BodyEncoding::Utf16Le, 0};
  }
  return {BodyEncoding::Utf8, 0};
}

std::string_view encoding_name(BodyEncoding encoding) {
  switch (encoding) {
    case BodyEncoding::Utf8:
      return "UTF-8";
    case BodyEncoding::Utf8Bom:
      return "UTF-8 (with byte-order mark)";
    case BodyEncoding::Utf16Le:
      return "UTF-16-LE";
    case BodyEncoding::Utf16Be:
      return "UTF-16-BE";
    case BodyEncoding::Utf32Le:
      return "UTF-32-LE";
    case BodyEncoding::Utf32Be:
      return "UTF-32-BE";
  }
  return "?";
}

std::string decode_body_to_utf8(std::string_view bytes) {
  const auto [encoding, bom] = detect_body_encoding(bytes);
  const std::string_view payload = bytes.substr(bom);
  switch (encoding) {
    case BodyEncoding::Utf8:
    case BodyEncoding::Utf8Bom:
      return check_utf8(payload, bom, encoding);
    case BodyEncoding::Utf16Le:
    case BodyEncoding::Utf16Be:
      return decode_utf16(payload, bom, encoding);
    case BodyEncoding::Utf32Le:
    case BodyEncoding::Utf32Be:
      return decode_utf32(payload, bom, encoding);
  }
  return {};
}

}  // namespace quillon
