/*
 * Turns a table's keys into one line of quoted text, whatever bytes they hold. Each key is walked
 * one UTF-8 sequence at a time, and the decoded code point decides whether the original bytes are
 * copied, escaped with a backslash or written as hex. Only the keys are rendered, in table order;
 * the close times are ignored.
 */
#include "config/key_list_text.h"

#include <cstdint>

namespace quillon {
namespace {

// Both ends are inclusive.
struct Range {
  std::uint32_t first;
  std::uint32_t last;
};

// Characters that print nothing visible or break a line: non-ASCII blanks, line and paragraph
// separators, format characters (zero-width and direction controls among them), private use.
constexpr Range UNPRINTABLE[] = {
    {0x80, 0xA0},       {0xAD, 0xAD},        {0x600, 0x605},     {0x61C, 0x61C},
    {0x6DD, 0x6DD},     {0x70F, 0x70F},      {0x1680, 0x1680},   {0x180E, 0x180E},
    {0x2000, 0x200F},   {0x2028, 0x202F},    {0x205F, 0x2064},   {0x2066, 0x206F},
    {0x3000, 0x3000},   {0xE000, 0xF8FF},    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
    {0x110BD, 0x110BD}, {0x1BCA0, 0x1BCA3},  {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
};

bool unprintable(std::uint32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return true;
  for (const auto& r : UNPRINTABLE) {
    if (cp >= r.first && cp <= r.last) return true;
  }
  return false;
}

// Writes exactly the given number of digits, highest first, with leading zeros; higher bits of
// value are dropped.
void append_hex(std::string& out, std::uint32_t value, int digits) {
  static constexpr char HEX_DIGITS[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out.push_back(HEX_DIGITS[(value >> shift) & 0xF]);
}

void append_escape(std::string& out, std::uint32_t cp) {
  if (cp <= 0xFF) {
    out += "\\x";
    append_hex(out, cp, 2);
  } else if (cp <= 0xFFFF) {
    out += "\\u";
    append_hex(out, cp, 4);
  } else {
    out += "\\U";
    append_hex(out, cp, 8);
  }
}

// Length of the valid UTF-8 sequence at s[i] and its code point; 0 when not valid.
std::size_t decode_one(std::string_view s, std::size_t i, std::uint32_t& cp) {
  // Needs i < s.size(). On a 0 result cp may hold a partial value and must not be used.
  const auto b = static_cast<std::uint8_t>(s[i]);
  std::size_t len = 0;
  std::uint32_t min = 0;
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  if ((b & 0xE0) == 0xC0) {
    len = 2, cp = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3, cp = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4, cp = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() - i < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto c = static_cast<std::uint8_t>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // The minimum rejects overlong forms: C0 AF decodes to 0x2F, below 0x80. Surrogates and values
  // past 0x10FFFF are not valid UTF-8 either.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

void append_quoted_key(std::string& out, std::string_view utf8) {
  const bool has_single = utf8.find('\'') != std::string_view::npos;
  const bool has_double = utf8.find('"') != std::string_view::npos;
  // Double quotes are chosen only when they spare an escape; a key holding both kinds stays in
  // single quotes and has its single quotes escaped.
  const char quote = has_single && !has_double ? '"' : '\'';
  out.push_back(quote);
  for (std::size_t i = 0; i < utf8.size();) {
    std::uint32_t cp = 0;
    const std::size_t len = decode_one(utf8, i, cp);
    if (len == 0) {
      // Only one byte is consumed, so decoding resumes at the very next one: E2 followed by "("
      // gives \xe2 and then a plain "(".
      append_escape(out, static_cast<std::uint8_t>(utf8[i]));
      ++i;
      continue;
    }
    // The order of these cases matters: unprintable is also true for tab, line feed and carriage
    // return, which would otherwise come out as \x09, \x0a and \x0d.
    if (cp == static_cast<std::uint32_t>(quote) || cp == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(cp));
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (unprintable(cp)) {
      append_escape(out, cp);
    } else {
      out.append(utf8.substr(i, len));
    }
    i += len;
  }
  out.push_back(quote);
}

std::string key_list_text(const CloseTimeTable& table) {
  std::string out = "[";
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i > 0) out += ", ";
    append_quoted_key(out, table[i].first);
  }
  out += "]";
  return out;
}

}  // namespace quillon
