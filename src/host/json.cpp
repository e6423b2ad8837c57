/*
 * Turns JSON text into a Value tree and a tree back into text. parse runs a recursive-descent
 * Parser in which each parse step starts with the shared position on its first character and
 * leaves it just past its last, so the steps chain without passing offsets. The first error throws
 * ParseError with a byte offset, and no partial tree is returned. write walks the tree recursively
 * and escapes everything in strings outside printable ASCII, so a line feed inside a string never
 * breaks the output line.
 */
#include "host/json.h"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <unordered_map>

#include "host/utf8.h"
#include "text/code_point.h"
#include "text/shortest_real.h"

namespace quillon::json {
namespace {

// Deeper nesting than this is bad JSON: recursion must not run the stack out on hostile input.
constexpr int MAX_DEPTH = 256;

// Objects with more members than this find duplicates through a hash index, not a linear search.
constexpr std::size_t LINEAR_DUPLICATE_SEARCH = 16;

// Only the four characters that JSON allows between tokens; a form feed there is an error.
bool is_ws(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Converts a validated decimal real. from_chars reports overflow and underflow without a value;
// strtod then gives the IEEE result (infinity or zero), as the reader rules ask for 1e400.
double to_double(std::string_view digits) {
  double value = 0.0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc() && end == digits.data() + digits.size()) return value;
  // strtod needs a terminating NUL, which a view into the middle of the text does not have.
  const std::string copy(digits);
  return std::strtod(copy.c_str(), nullptr);
}

class Parser {
 public:
  explicit Parser(std::string_view text) : _text(text) {}

  Value document() {
    skip_ws();
    Value value = parse_value(0);
    skip_ws();
    // Only white space may follow the value: "1 2" fails here at char 2.
    if (_pos != _text.size()) fail("Extra data");
    return value;
  }

 private:
  [[noreturn]] void fail(const char* what) const { fail_at(what, _pos); }
  [[noreturn]] void fail_at(const char* what, std::size_t at) const {
    throw ParseError(std::string(what) + " (char " + std::to_string(at) + ")", at);
  }

  bool at_end() const { return _pos >= _text.size(); }
  // The '\0' at the end lets callers compare without a bounds check. A real NUL byte looks the
  // same, but no caller accepts one as a token.
  char peek() const { return at_end() ? '\0' : _text[_pos]; }
  void skip_ws() {
    while (!at_end() && is_ws(_text[_pos])) ++_pos;
  }
  bool consume_word(std::string_view word) {
    // substr shortens the count at the end of the text, so a cut-off word just compares unequal.
    // The position stays put on a mismatch, which makes the error point at the word's first
    // letter.
    if (_text.substr(_pos, word.size()) != word) return false;
    _pos += word.size();
    return true;
  }

  Value parse_value(int depth) {
    switch (peek()) {
      case '{':
        // depth counts the containers already open. The outermost one gets 1, so 256 nested lists
        // pass and the 257th is refused.
        return parse_object(depth + 1);
      case '[':
        return parse_array(depth + 1);
      case '"':
        return Value(parse_string());
      case 'n':
        if (consume_word("null")) return Value(nullptr);
        break;
      case 't':
        if (consume_word("true")) return Value(true);
        break;
      case 'f':
        if (consume_word("false")) return Value(false);
        break;
      case 'N':
        if (consume_word("NaN")) return Value(std::numeric_limits<double>::quiet_NaN());
        break;
      case 'I':
        if (consume_word("Infinity")) return Value(std::numeric_limits<double>::infinity());
        break;
      case '-':
        if (consume_word("-Infinity")) return Value(-std::numeric_limits<double>::infinity());
        // parse_number relies on this check: it does not test again that a digit follows the minus
        // sign.
        if (_pos + 1 < _text.size() && is_digit(_text[_pos + 1])) return parse_number();
        break;
      default:
        if (is_digit(peek())) return parse_number();
        break;
    }
    fail("Expecting value");
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)? ; a longer match is left to the caller, so
  // "01" and "1." end in "Extra data".
  Value parse_number() {
    const std::size_t start = _pos;
    if (peek() == '-') ++_pos;
    if (peek() == '0') {
      ++_pos;
    } else {
      while (is_digit(peek())) ++_pos;
    }
    bool real = false;
    // The point is taken only with a digit behind it; otherwise it stays unread for the caller to
    // reject.
    if (peek() == '.' && _pos + 1 < _text.size() && is_digit(_text[_pos + 1])) {
      real = true;
      _pos += 1;
      while (is_digit(peek())) ++_pos;
    }
    if (peek() == 'e' || peek() == 'E') {
      // Looks ahead with its own index, so that "1e+" leaves the position on the "e" and the
      // number ends as 1.
      std::size_t p = _pos + 1;
      if (p < _text.size() && (_text[p] == '+' || _text[p] == '-')) ++p;
      if (p < _text.size() && is_digit(_text[p])) {
        real = true;
        _pos = p;
        while (is_digit(peek())) ++_pos;
      }
    }
    const std::string_view digits = _text.substr(start, _pos - start);
    // The spelling decides the kind, not the value: 1.0 and 1e3 become Real, 1000 becomes Integer.
    if (real) return Value(to_double(digits));
    std::int64_t whole = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), whole);
    // A whole number beyond 64 bits is refused rather than rounded to a double:
    // 9223372036854775807 passes, 9223372036854775808 fails.
    if (ec != std::errc() || end != digits.data() + digits.size()) {
      fail_at("Whole number out of range", start);
    }
    return Value(whole);
  }

  std::string parse_string() {
    const std::size_t start = _pos;
    ++_pos;  // the opening quotation mark
    std::string out;
    for (;;) {
      if (at_end()) fail_at("Unterminated string", start);
      const char c = _text[_pos];
      if (c == '"') {
        ++_pos;
        return out;
      }
      // The cast matters where char is signed: bytes from 0x80 up would be negative and taken for
      // control characters. Such bytes are copied as they are, without checking that they form
      // valid UTF-8.
      if (static_cast<unsigned char>(c) < 0x20) fail("Invalid control character in string");
      if (c != '\\') {
        out.push_back(c);
        ++_pos;
        continue;
      }
      const std::size_t escape_at = _pos;
      ++_pos;
      switch (peek()) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          // read_hex4 moves past the four digits itself, which is why this case ends in continue
          // and skips the shared step after the switch.
          ++_pos;
          char32_t cp = read_hex4(escape_at);
          if (text::is_high_surrogate(cp) && _text.substr(_pos, 2) == "\\u") {
            const std::size_t saved = _pos;
            _pos += 2;
            const char32_t low = read_hex4(saved);
            if (text::is_low_surrogate(low)) {
              cp = text::join_surrogates(cp, low);
            } else {
              // Goes back to the second backslash, so the next turn of the loop decodes that
              // escape again as a character of its own.
              _pos = saved;  // a lone high surrogate; the next escape stands on its own
            }
          }
          text::append_utf8(out, cp);
          continue;
        }
        default:
          fail_at("Invalid \\escape", escape_at);
      }
      ++_pos;
    }
  }

  // Expects the position on the first digit and moves it only when all four are valid. Errors
  // point at the backslash given in escape_at.
  char32_t read_hex4(std::size_t escape_at) {
    if (_pos + 4 > _text.size()) fail_at("Invalid \\uXXXX escape", escape_at);
    char32_t cp = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = text::hex_digit_value(_text[_pos + k]);
      if (h < 0) fail_at("Invalid \\uXXXX escape", escape_at);
      cp = (cp << 4) | static_cast<char32_t>(h);
    }
    _pos += 4;
    return cp;
  }

  Value parse_array(int depth) {
    if (depth > MAX_DEPTH) fail("Nesting too deep");
    ++_pos;
    Array items;
    skip_ws();
    // An empty list is recognised only here, before the first item. After a comma a value must
    // follow, so "[1,]" fails with "Expecting value".
    if (peek() == ']') {
      ++_pos;
      return Value(std::move(items));
    }
    for (;;) {
      skip_ws();
      items.push_back(parse_value(depth));
      skip_ws();
      if (peek() == ',') {
        ++_pos;
        continue;
      }
      if (peek() == ']') {
        ++_pos;
        return Value(std::move(items));
      }
      fail("Expecting ',' delimiter");
    }
  }

  Value parse_object(int depth) {
    if (depth > MAX_DEPTH) fail("Nesting too deep");
    ++_pos;
    Object members;
    std::unordered_map<std::string, std::size_t> index;  // filled once the object grows
    skip_ws();
    // As with lists, the closing brace is accepted without a member only here; after a comma a
    // quoted name is required.
    if (peek() == '}') {
      ++_pos;
      return Value(std::move(members));
    }
    for (;;) {
      skip_ws();
      if (peek() != '"') fail("Expecting property name enclosed in double quotes");
      std::string name = parse_string();
      skip_ws();
      if (peek() != ':') fail("Expecting ':' delimiter");
      ++_pos;
      skip_ws();
      Value value = parse_value(depth);
      put(members, index, std::move(name), std::move(value));
      skip_ws();
      if (peek() == ',') {
        ++_pos;
        continue;
      }
      if (peek() == '}') {
        ++_pos;
        return Value(std::move(members));
      }
      fail("Expecting ',' delimiter");
    }
  }

  // The last duplicate wins and takes the place of the first, as a dict assignment would.
  static void put(Object& members, std::unordered_map<std::string, std::size_t>& index,
                  std::string name, Value value) {
    // With fewer than 16 members a scan is enough and the index stays empty. {"a":1,"b":2,"a":3}
    // ends as a = 3, b = 2.
    if (members.size() < LINEAR_DUPLICATE_SEARCH) {
      for (auto& member : members) {
        if (member.first == name) {
          member.second = std::move(value);
          return;
        }
      }
      members.emplace_back(std::move(name), std::move(value));
      return;
    }
    // Runs once, on the first call that finds 16 members. The index holds positions, not pointers,
    // because appending may move the members; positions stay right since members are only
    // appended, never removed or reordered.
    if (index.empty()) {
      for (std::size_t i = 0; i < members.size(); ++i) index.emplace(members[i].first, i);
    }
    // The name is copied into the index because it is still needed for the member itself. For a
    // known name emplace changes nothing and returns the first position.
    const auto [it, inserted] = index.emplace(name, members.size());
    if (inserted) {
      members.emplace_back(std::move(name), std::move(value));
    } else {
      members[it->second].second = std::move(value);
    }
  }

  std::string_view _text;
  std::size_t _pos = 0;
};

void append_hex4(std::string& out, unsigned value) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += "\\u";
  out.push_back(HEX[(value >> 12) & 0xF]);
  out.push_back(HEX[(value >> 8) & 0xF]);
  out.push_back(HEX[(value >> 4) & 0xF]);
  out.push_back(HEX[value & 0xF]);
}

void append_value(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Kind::Null:
      out += "null";
      return;
    case Kind::Bool:
      out += value.as_bool() ? "true" : "false";
      return;
    case Kind::Integer: {
      // Room enough for the longest 64-bit number, 20 characters with its sign. to_chars writes no
      // terminating NUL, so the length comes from result.ptr.
      char buf[24];
      const auto result = std::to_chars(buf, buf + sizeof buf, value.as_integer());
      out.append(buf, result.ptr);
      return;
    }
    case Kind::Real:
      append_real(out, value.as_real());
      return;
    case Kind::String:
      append_string(out, value.as_string());
      return;
    case Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : value.as_array()) {
        if (!first) out += ", ";
        first = false;
        append_value(out, item);
      }
      out.push_back(']');
      return;
    }
    case Kind::Object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [name, item] : value.as_object()) {
        if (!first) out += ", ";
        first = false;
        append_string(out, name);
        out += ": ";
        append_value(out, item);
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

const Value* Value::find(std::string_view name) const {
  if (!is_object()) return nullptr;
  // Names are unique in a parsed object, so the first match is the only one. The result points
  // into this value and must not outlive it.
  for (const auto& member : as_object()) {
    if (member.first == name) return &member.second;
  }
  return nullptr;
}

Value parse(std::string_view text) {
  return Parser(text).document();
}

std::string write(const Value& value) {
  std::string out;
  append_value(out, value);
  return out;
}

void append_real(std::string& out, double value) {
  // The same three words that parse_value accepts, so non-finite numbers can be read back although
  // standard JSON has none.
  static constexpr text::NonFiniteWords WORDS{"NaN", "Infinity", "-Infinity"};
  text::append_shortest_real(out, value, WORDS);
}

void append_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte >= 0x20 && byte <= 0x7E) {
      if (byte == '"' || byte == '\\') out.push_back('\\');
      out.push_back(static_cast<char>(byte));
      ++pos;
      continue;
    }
    // The continue statements belong to the while loop, not to the switch; only bytes without a
    // short escape reach the decoding below it.
    switch (byte) {
      case '\b':
        out += "\\b";
        ++pos;
        continue;
      case '\f':
        out += "\\f";
        ++pos;
        continue;
      case '\n':
        out += "\\n";
        ++pos;
        continue;
      case '\r':
        out += "\\r";
        ++pos;
        continue;
      case '\t':
        out += "\\t";
        ++pos;
        continue;
      default:
        break;
    }
    // Other controls, DEL and everything beyond ASCII. Bytes that are not UTF-8 go out as U+FFFD.
    const utf8::Step step = utf8::decode_step(text, pos, /*allow_surrogates=*/true);
    // Moves on for ill-formed input too; the loop ends only because each step covers at least one
    // byte.
    pos += step.length;
    // A lone surrogate kept by the parser decodes here as well and goes out as the same escape it
    // came from.
    const char32_t cp = step.ok ? step.code_point : text::REPLACEMENT;
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      append_hex4(out, 0xD800 + (v >> 10));
      append_hex4(out, 0xDC00 + (v & 0x3FF));
    } else {
      append_hex4(out, cp);
    }
  }
  out.push_back('"');
}

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return "a boolean";
    case Kind::Integer:
    // Both number kinds share one phrase, so a message built from it does not tell 1 from 1.0.
    case Kind::Real:
      return "a number";
    case Kind::String:
      return "text";
    case Kind::Array:
      return "a list";
    case Kind::Object:
      return "an object";
  }
  return "?";
}

}  // namespace quillon::json
