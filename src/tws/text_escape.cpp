/*
 * Scans the text once: a complete escape is decoded to a UTF-16 code unit and written as UTF-8,
 * and any other byte is copied unchanged.
 */
#include "tws/text_escape.h"

#include "text/code_point.h"

namespace quillon::tws {

namespace {

// The code unit of "\uXXXX" at escaped[i], or -1.
long unitAt(std::string_view escaped, std::size_t i) {
  if (i + 6 > escaped.size() || escaped[i] != '\\' || escaped[i + 1] != 'u') return -1;
  long v = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    int h = text::hex_digit_value(escaped[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

}  // namespace

std::string unescapeUnicode(std::string_view escaped) {
  std::string out;
  out.reserve(escaped.size());
  std::size_t i = 0;
  while (i < escaped.size()) {
    long unit = unitAt(escaped, i);
    if (unit < 0) {
      out.push_back(escaped[i++]);
      continue;
    }
    i += 6;
    auto cp = static_cast<char32_t>(unit);
    if (text::is_high_surrogate(cp)) {
      long low = unitAt(escaped, i);
      if (low >= 0 && text::is_low_surrogate(static_cast<char32_t>(low))) {
        cp = text::join_surrogates(cp, static_cast<char32_t>(low));
        i += 6;
      } else {
        cp = text::REPLACEMENT;
      }
    } else if (text::is_low_surrogate(cp)) {
      cp = text::REPLACEMENT;
    }
    text::append_utf8(out, cp);
  }
  return out;
}

}  // namespace quillon::tws
