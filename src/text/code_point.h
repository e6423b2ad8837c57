// Code points as text formats carry them: the UTF-8 encoder, the \uXXXX escape's hex digits and
// UTF-16 surrogate pairs. The host's JSON reader and the TWS decoder both turn \uXXXX escapes back
// into UTF-8 with these. Pure functions, no I/O, thread-safe.
#pragma once

#include <string>

namespace quillon::text {

// U+FFFD, what a byte or a unit that is not text becomes.
inline constexpr char32_t REPLACEMENT = 0xFFFD;

// Appends the UTF-8 form of one code point (surrogates get their three-byte form).
void append_utf8(std::string& out, char32_t code_point);

// The value of one hex digit (either case), or -1.
int hex_digit_value(char c);

inline bool is_high_surrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
inline bool is_low_surrogate(char32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The code point of a high and a low surrogate.
inline char32_t join_surrogates(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

}  // namespace quillon::text
