#include "host/utf8.h"

namespace quillon::utf8 {
namespace {

bool in(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

}  // namespace

Step decode_step(std::string_view bytes, std::size_t pos, bool allow_surrogates) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = at(pos);
  if (lead < 0x80) return {lead, 1, true};

  // The range that the second byte must fall in depends on the lead byte (Unicode table 3-7);
  // every later byte is 80..BF.
  std::size_t need = 0;
  unsigned char low = 0x80, high = 0xBF;
  char32_t cp = 0;
  if (in(lead, 0xC2, 0xDF)) {
    need = 1, cp = lead & 0x1F;
  } else if (in(lead, 0xE0, 0xEF)) {
    need = 2, cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED && !allow_surrogates) high = 0x9F;
  } else if (in(lead, 0xF0, 0xF4)) {
    need = 3, cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {text::REPLACEMENT, 1, false};
  }

  std::size_t length = 1;
  for (std::size_t k = 0; k < need; ++k, low = 0x80, high = 0xBF) {
    if (pos + length >= bytes.size() || !in(at(pos + length), low, high)) {
      return {text::REPLACEMENT, length, false};
    }
    cp = (cp << 6) | (at(pos + length) & 0x3F);
    ++length;
  }
  return {cp, length, true};
}

std::string decode_replace(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // Fast path for runs of ASCII.
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      out.push_back(bytes[pos++]);
      continue;
    }
    const Step step = decode_step(bytes, pos);
    if (step.ok) {
      out.append(bytes.substr(pos, step.length));
    } else {
      text::append_utf8(out, text::REPLACEMENT);
    }
    pos += step.length;
  }
  return out;
}

bool is_space(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trim(std::string_view text) {
  std::size_t first = text.size();  // start of the first code point that is not white space
  std::size_t end = 0;              // end of the last code point that is not white space
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Step step = decode_step(text, pos);
    if (!step.ok || !is_space(step.code_point)) {
      if (first == text.size()) first = pos;
      end = pos + step.length;
    }
    pos += step.length;
  }
  // `first` never moved, so the text is empty or all white space.
  if (first == text.size()) return text.substr(0, 0);
  return text.substr(first, end - first);
}

}  // namespace quillon::utf8
