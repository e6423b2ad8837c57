#include "host/diagnostic_text.h"

#include "host/utf8.h"
#include "text/code_point.h"

namespace quillon {

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

void append_escape(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += "\\x";
  } else {
    out += "\\u00";
  }
  out.push_back(HEX_DIGITS[(cp >> 4) & 0xF]);
  out.push_back(HEX_DIGITS[cp & 0xF]);
}

bool is_control(char32_t cp) {
  return (cp < 0x20 && cp != '\t') || (cp >= 0x7F && cp <= 0x9F);
}

}  // namespace

std::string diagnostic_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // A surrogate's three-byte form (the JSON reader keeps a lone \uD800 that way) is one code
    // point that UTF-8 cannot carry: one U+FFFD.
    const utf8::Step step = utf8::decode_step(text, pos, /*allow_surrogates=*/true);
    if (!step.ok || (step.code_point >= 0xD800 && step.code_point <= 0xDFFF)) {
      text::append_utf8(out, text::REPLACEMENT);
    } else if (is_control(step.code_point)) {
      append_escape(out, step.code_point);
    } else {
      out.append(text.substr(pos, step.length));
    }
    pos += step.length;
  }
  return out;
}

}  // namespace quillon
