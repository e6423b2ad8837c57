/*
 * Turns bytes into messages and back for both framings, and numbers into field text. The readers
 * look at the front of the buffer, answer NeedMore until a whole unit is there and set consumed
 * only with Ok, so a caller keeps its bytes until then and calls again with more. A length is
 * checked for range before the code waits for that many bytes, so a bad one fails at once.
 * FieldList collects texts in the form that append_frame and append_binary_text_frame write out.
 */
#include "gateway_sim/wire.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace quillon::sim {
namespace {

// The caller must have checked that four bytes are there. Each byte goes through unsigned char,
// since a plain char of 0x80 or more may be negative and would set the higher bits. Bytes 00 00 01
// 02 give 258.
std::uint32_t read_be32(std::string_view buf) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(buf[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(buf[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(buf[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(buf[3]));
}

// The number must use up the whole text: "100x", "+5" and a value too large for int all fail.
bool parse_int(std::string_view text, int& out) {
  if (text.empty()) return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size();
}

}  // namespace

ReadStatus read_hello(std::string_view buf, Hello& hello, std::size_t& consumed,
                      std::string& error) {
  // The explicit length keeps the NUL in the view; built from the pointer alone it would stop
  // after three characters.
  static constexpr std::string_view kPrefix("API\0", 4);
  const std::size_t have = std::min(buf.size(), kPrefix.size());
  // Compares just the bytes that have arrived, so "AP" goes on to NeedMore while "GE" is Corrupt
  // without waiting for more.
  if (buf.substr(0, have) != kPrefix.substr(0, have)) {
    error = "hello does not start with API\\0";
    return ReadStatus::Corrupt;
  }
  if (buf.size() < 8) return ReadStatus::NeedMore;
  const std::uint32_t len = read_be32(buf.substr(4));
  if (len == 0 || len > kMaxHelloText) {
    error = "hello length " + std::to_string(len) + " out of range";
    return ReadStatus::Corrupt;
  }
  if (buf.size() < 8 + len) return ReadStatus::NeedMore;
  std::string_view text = buf.substr(8, len);
  std::string_view range = text;
  hello.options.clear();
  // The first blank splits the text: "v100..176 a b" gives the range "v100..176" and the options
  // "a b".
  if (auto blank = text.find(' '); blank != std::string_view::npos) {
    range = text.substr(0, blank);
    hello.options = std::string(text.substr(blank + 1));
  }
  if (range.empty() || range[0] != 'v') {
    error = "hello version text '" + std::string(text) + "' does not start with v";
    return ReadStatus::Corrupt;
  }
  range.remove_prefix(1);
  if (auto dots = range.find(".."); dots != std::string_view::npos) {
    if (!parse_int(range.substr(0, dots), hello.min_version) ||
        !parse_int(range.substr(dots + 2), hello.max_version)) {
      error = "hello version range unreadable";
      return ReadStatus::Corrupt;
    }
  } else {
    if (!parse_int(range, hello.min_version)) {
      error = "hello version unreadable";
      return ReadStatus::Corrupt;
    }
    hello.max_version = hello.min_version;
  }
  if (hello.min_version > hello.max_version) {
    error = "hello version range is empty";
    return ReadStatus::Corrupt;
  }
  consumed = 8 + len;
  return ReadStatus::Ok;
}

ReadStatus read_frame(std::string_view buf, std::vector<std::string>& fields, std::size_t& consumed,
                      std::string& error) {
  if (buf.size() < 4) return ReadStatus::NeedMore;
  const std::uint32_t len = read_be32(buf);
  if (len == 0 || len > kMaxFrame) {
    error = "frame length " + std::to_string(len) + " out of range";
    return ReadStatus::Corrupt;
  }
  if (buf.size() < 4 + static_cast<std::size_t>(len)) return ReadStatus::NeedMore;
  std::string_view payload = buf.substr(4, len);
  // len is at least 1 here, so back() is valid. The closing NUL is also what lets every find in
  // the loop below succeed.
  if (payload.back() != '\0') {
    error = "frame payload does not end in NUL";
    return ReadStatus::Corrupt;
  }
  fields.clear();
  std::size_t start = 0;
  // Two NULs in a row make an empty field, so later fields keep their positions.
  while (start < payload.size()) {
    std::size_t nul = payload.find('\0', start);
    fields.emplace_back(payload.substr(start, nul - start));
    start = nul + 1;
  }
  consumed = 4 + len;
  return ReadStatus::Ok;
}

// The length goes out first, so it is summed beforehand with one byte more per field for its NUL:
// {"71", "2"} gives 3 + 2 = 5. A NUL inside a field would split it on reading.
void append_frame(std::string& out, const std::vector<std::string>& fields) {
  std::size_t len = 0;
  for (const auto& f : fields) len += f.size() + 1;
  out.push_back(static_cast<char>((len >> 24) & 0xFF));
  out.push_back(static_cast<char>((len >> 16) & 0xFF));
  out.push_back(static_cast<char>((len >> 8) & 0xFF));
  out.push_back(static_cast<char>(len & 0xFF));
  for (const auto& f : fields) {
    out.append(f);
    out.push_back('\0');
  }
}

namespace {

void append_be32(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>((value >> 24) & 0xFF));
  out.push_back(static_cast<char>((value >> 16) & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
  out.push_back(static_cast<char>(value & 0xFF));
}

}  // namespace

ReadStatus read_binary_frame(std::string_view buf, std::uint32_t& id, std::string_view& payload,
                             std::size_t& consumed, std::string& error) {
  if (buf.size() < 4) return ReadStatus::NeedMore;
  const std::uint32_t len = read_be32(buf);
  if (len < 4 || len > kMaxFrame) {
    error = "frame length " + std::to_string(len) + " out of range";
    return ReadStatus::Corrupt;
  }
  if (buf.size() < 4 + static_cast<std::size_t>(len)) return ReadStatus::NeedMore;
  id = read_be32(buf.substr(4));
  // len counts the id too: with len 10 the payload is 6 bytes from offset 8, and 14 bytes are
  // consumed.
  payload = buf.substr(8, len - 4);
  consumed = 4 + len;
  return ReadStatus::Ok;
}

void append_binary_frame(std::string& out, std::uint32_t id, std::string_view payload) {
  append_be32(out, static_cast<std::uint32_t>(payload.size() + 4));
  append_be32(out, id);
  out.append(payload);
}

void append_binary_text_frame(std::string& out, std::uint32_t id,
                              const std::vector<std::string>& fields, std::size_t first) {
  // Starts at 4 for the id. With first at or past the end of fields, the frame holds the id alone.
  std::size_t len = 4;
  for (std::size_t i = first; i < fields.size(); ++i) len += fields[i].size() + 1;
  append_be32(out, static_cast<std::uint32_t>(len));
  append_be32(out, id);
  for (std::size_t i = first; i < fields.size(); ++i) {
    out.append(fields[i]);
    out.push_back('\0');
  }
}

bool split_fields(std::string_view payload, std::vector<std::string>& fields) {
  fields.clear();
  if (payload.empty()) return true;
  if (payload.back() != '\0') return false;
  std::size_t start = 0;
  while (start < payload.size()) {
    const std::size_t nul = payload.find('\0', start);
    fields.emplace_back(payload.substr(start, nul - start));
    start = nul + 1;
  }
  return true;
}

std::string java_double(double value) {
  if (value == kUnsetDouble) return "1.7976931348623157E308";
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  const double mag = std::fabs(value);
  // Plain decimals serve zero and magnitudes from 0.001 to just below 10000000; the rest take the
  // exponent form. to_chars gives the shortest digits that read back as the same double, so 19875
  // has no point and gets ".0".
  if (mag == 0.0 || (mag >= 1e-3 && mag < 1e7)) {
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string text(buf, ptr);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
  }
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string text(buf, ptr);  // e.g. 1.5e+07, 1e-05
  auto e = text.find('e');
  std::string mantissa = text.substr(0, e);
  if (mantissa.find('.') == std::string::npos) mantissa += ".0";
  // stoi drops the plus sign and leading zero, so 1e+07 ends as 1.0E7 and 1e-05 as 1.0E-5.
  int exponent = std::stoi(text.substr(e + 1));
  return mantissa + "E" + std::to_string(exponent);
}

std::string qty_text(double value) {
  // The bound keeps the cast within long long and sends infinity to to_chars; NaN fails the first
  // comparison and goes there too.
  if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    return std::to_string(static_cast<long long>(value));
  }
  char buf[64];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, ptr);
}

std::string money_text(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", value);
  return buf;
}

// The other overloads end here. An empty text still takes a place in the list, and returning *this
// allows chained calls.
FieldList& FieldList::add(std::string_view text) {
  fields_.emplace_back(text);
  return *this;
}
FieldList& FieldList::add(int value) {
  return add(std::to_string(value));
}
FieldList& FieldList::add(long value) {
  return add(std::to_string(value));
}
FieldList& FieldList::add(long long value) {
  return add(std::to_string(value));
}
FieldList& FieldList::add(bool value) {
  return add(value ? "1" : "0");
}
FieldList& FieldList::add(double value) {
  return add(java_double(value));
}
FieldList& FieldList::add_max(double value) {
  // The empty literal picks the const char* overload; without that one the pointer would convert
  // to bool and write "1".
  return value == kUnsetDouble ? add("") : add(java_double(value));
}
FieldList& FieldList::add_max_int(long value) {
  return value == kUnsetInt ? add("") : add(std::to_string(value));
}
FieldList& FieldList::add_qty(double value) {
  return add(qty_text(value));
}

}  // namespace quillon::sim
